// The program as the test kit's child process, with the test's own environment and its three
// standard streams on pipes unless the start says otherwise.
#include "lineprocess.h"

#include "childprocess.h"

#include <sys/wait.h>

// Holds the test kit's ChildProcess, to which the methods below pass their calls; finish
// translates its wait status into a LineRun.
struct LineProcess::Handles {
    ChildProcess child;
};

namespace {

// Callers leave the program itself out of their arguments, so it goes first here: {"--receive"}
// becomes {TQX_LINE_PROGRAM, "--receive"}.
std::vector<std::string> withProgram(const std::vector<std::string>& arguments)
{
    std::vector<std::string> all{TQX_LINE_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

ChildStart childStart(const LineStart& start)
{
    // The default closed of -1 matches no descriptor and gives three pipes; 1 closes standard
    // output and leaves 0 and 2 on pipes.
    const auto stream = [&](int descriptor) {
        return descriptor == start.closed ? StandardStream::Closed : StandardStream::Pipe;
    };
    ChildStart child{.input = stream(0), .output = stream(1), .error = stream(2), .ignored = start.ignored};
    // Set after the closed choice, so it wins when both name standard output.
    if (start.outputReaderGone)
        child.output = StandardStream::ReaderGone;
    return child;
}

} // namespace

LineProcess::LineProcess(const std::vector<std::string>& arguments) : LineProcess(arguments, LineStart{}) {}

LineProcess::LineProcess(const std::vector<std::string>& arguments, int closed)
    : LineProcess(arguments, LineStart{.closed = closed})
{
}

LineProcess::LineProcess(const std::vector<std::string>& arguments, const LineStart& start)
    : handles_(new Handles{ChildProcess(withProgram(arguments), ownEnvironment(), childStart(start))})
{
}

LineProcess::~LineProcess() { delete handles_; }

bool LineProcess::writeInput(std::string_view bytes) { return handles_->child.writeInput(bytes); }

void LineProcess::closeInput() { handles_->child.closeInput(); }

void LineProcess::sendSignal(int signal) { handles_->child.signal(signal); }

LineRun LineProcess::finish(std::chrono::milliseconds limit)
{
    ChildRun child = handles_->child.finish(limit);
    LineRun run{std::move(child.output), std::move(child.error)};
    // No status means the limit passed first; exitCode then stays -1 and signal 0. Otherwise one
    // of the two is filled in: exit(2) gives exitCode 2 and signal 0, while SIGTERM gives exitCode
    // -1 and signal 15.
    run.timedOut = !child.status;
    if (child.status && WIFEXITED(*child.status))
        run.exitCode = WEXITSTATUS(*child.status);
    else if (child.status && WIFSIGNALED(*child.status))
        run.signal = WTERMSIG(*child.status);
    return run;
}

LineRun runLine(const std::vector<std::string>& arguments, std::string_view input)
{
    LineProcess process(arguments);
    // The result is ignored, so a program that ends without reading its input still yields a run.
    process.writeInput(input);
    return process.finish();
}
