// The program run through CreateProcessW, its three standard streams on pipes, its arguments
// quoted as the C runtime's CommandLineToArgvW rules read them back.
#include "lineprocess.h"

#include <windows.h>

#include <stdexcept>
#include <thread>

// The three stream handles are the test's ends of the pipes, null once closed. Each reader thread
// appends to its own string, which may be touched only after that thread is joined.
struct LineProcess::Handles {
    PROCESS_INFORMATION process{};
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
    std::string outputBytes, errorBytes;
    std::thread outputReader, errorReader;
};

namespace {

std::wstring wide(const std::string& utf8)
{
    // MultiByteToWideChar fails on a length of zero, so empty text returns before it. Below, the
    // first call counts and the second converts; with the length given, no terminating null is
    // added.
    if (utf8.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), length);
    return text;
}

// Backslashes are literal unless they come before a quote: then each is doubled.
void appendQuoted(std::wstring& line, const std::wstring& argument)
{
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1, the odd one escaping the quote: one becomes
        // three. Before any other character they are written as counted.
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

// Nulling the handle makes a second call harmless, so finish and the destructor can both close the
// same one.
void closeIfOpen(HANDLE& handle)
{
    if (handle)
        CloseHandle(handle);
    handle = nullptr;
}

void readAll(HANDLE pipe, std::string& bytes)
{
    char buffer[65536];
    DWORD got = 0;
    // ReadFile fails once the last write end is closed and the pipe is empty, which is how the end
    // of the output shows.
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
}

} // namespace

LineProcess::LineProcess(const std::vector<std::string>& arguments) : LineProcess(arguments, LineStart{}) {}

LineProcess::LineProcess(const std::vector<std::string>& arguments, const LineStart& start) : handles_(new Handles)
{
    // Both ends of each pipe start out inheritable. The test's ends lose that below: a child
    // holding the write end of its own input would never see that input end.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr, childError = nullptr;
    if (!CreatePipe(&childInput, &handles_->input, &inherited, 0) || !CreatePipe(&handles_->output, &childOutput, &inherited, 0)
        || !CreatePipe(&handles_->error, &childError, &inherited, 0))
        throw std::runtime_error("CreatePipe failed");
    // Only the child's ends are inherited.
    for (HANDLE own : {handles_->input, handles_->output, handles_->error})
        SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    // Gone before the program starts, so that its first write already finds no reader.
    if (start.outputReaderGone)
        closeIfOpen(handles_->output);

    std::wstring line;
    appendQuoted(line, wide(TQX_LINE_PROGRAM));
    for (const std::string& argument : arguments) {
        line += L' ';
        appendQuoted(line, wide(argument));
    }
    std::wstring program = wide(TQX_LINE_PROGRAM);
    // Without a console the program has none to take a code page from, on Windows as under
    // Wine; with CREATE_NO_WINDOW, cmd gets a console of its own, which chcp sets and the
    // program inherits. cmd /s runs what is between the outer quotes as it stands.
    DWORD flags = DETACHED_PROCESS;
    if (start.consoleCodePage != 0) {
        wchar_t system[MAX_PATH];
        GetSystemDirectoryW(system, MAX_PATH);
        program = std::wstring(system) + L"\\cmd.exe";
        // For code page 850 and --receive, cmd runs: chcp 850 >nul && "program" "--receive". The
        // program starts only if chcp succeeded.
        line = L"cmd.exe /d /s /c \"chcp " + std::to_wstring(start.consoleCodePage) + L" >nul && " + line + L"\"";
        flags = CREATE_NO_WINDOW;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childError;
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                        &startup, &handles_->process);
    // The child has its own copies now. A write end left open here would keep the readers waiting
    // after the program has ended.
    CloseHandle(childInput);
    CloseHandle(childOutput);
    CloseHandle(childError);
    if (!started)
        throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
    // A thread for each stream keeps the program from stalling on a full pipe while the other is
    // read. With the reader gone there is no handle, hence no thread.
    if (handles_->output)
        handles_->outputReader = std::thread(readAll, handles_->output, std::ref(handles_->outputBytes));
    handles_->errorReader = std::thread(readAll, handles_->error, std::ref(handles_->errorBytes));
}

LineProcess::~LineProcess()
{
    // A process handle still open means finish did not complete. The process is ended before the
    // joins, since the readers wait for its write ends to close.
    if (handles_->process.hProcess) {
        TerminateProcess(handles_->process.hProcess, 1);
        WaitForSingleObject(handles_->process.hProcess, INFINITE);
    }
    closeIfOpen(handles_->input);
    if (handles_->outputReader.joinable())
        handles_->outputReader.join();
    if (handles_->errorReader.joinable())
        handles_->errorReader.join();
    // Closed only after the joins, because the readers use these handles until they return.
    closeIfOpen(handles_->output);
    closeIfOpen(handles_->error);
    closeIfOpen(handles_->process.hProcess);
    closeIfOpen(handles_->process.hThread);
    delete handles_;
}

bool LineProcess::writeInput(std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        // One call may take only part of the bytes, so the loop goes on with the rest. After
        // closeInput the handle is null and the write fails.
        if (!WriteFile(handles_->input, bytes.data(), DWORD(bytes.size()), &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

void LineProcess::closeInput() { closeIfOpen(handles_->input); }

void LineProcess::sendSignal(int) {}

LineRun LineProcess::finish(std::chrono::milliseconds limit)
{
    // Comes before the wait: a program that reads to the end of its input would otherwise run into
    // the limit.
    closeInput();
    LineRun run;
    if (WaitForSingleObject(handles_->process.hProcess, DWORD(limit.count())) != WAIT_OBJECT_0) {
        run.timedOut = true;
        TerminateProcess(handles_->process.hProcess, 1);
        WaitForSingleObject(handles_->process.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(handles_->process.hProcess, &code);
    run.exitCode = int(code);
    if (handles_->outputReader.joinable())
        handles_->outputReader.join();
    // Joined before the strings are moved, as the thread may still be appending. The constructor
    // starts this reader in every case, so there is no check, and finish can be called only once.
    handles_->errorReader.join();
    run.output = std::move(handles_->outputBytes);
    run.error = std::move(handles_->errorBytes);
    // Leaves the handle null, which tells the destructor there is no process to end.
    closeIfOpen(handles_->process.hProcess);
    closeIfOpen(handles_->process.hThread);
    return run;
}

LineRun runLine(const std::vector<std::string>& arguments, std::string_view input)
{
    LineProcess process(arguments);
    // The readers are already running, so a program that answers while it reads can go on taking a
    // long input.
    process.writeInput(input);
    return process.finish();
}
