// Timeout precision: receives on a silent connection; each must fail with "Read Timeout"
// no sooner than ReadTimeout and only just after it.
#include "benchclient.h"
#include "benchpeer.h"
#include "failureof.h"
#include "harness.h"

#include "clientsettings.h"
#include "messages.h"
#include "tcpclient.h"

#include <cstdio>
#include <stdexcept>

// Connects one client to a peer that only drains, then calls ReadLn repeatedly on that same
// connection and records how late each failure comes. A line that arrives, or a failure with any
// other text, throws instead of being counted. The smallest, middle and largest lateness then each
// become a figure with its own bound.
int main(int argc, char** argv)
{
    const BenchOptions options = parseOptions(argc, argv);
    const int receives = options.smoke ? 2 : 30;
    BenchPeer peer(drainUntilEnd);
    TIdTCPClient client(ClientSettings);
    connectToPeer(client, peer.port());

    std::vector<double> lateness; // milliseconds past ReadTimeout; negative is early
    for (int receive = 0; receive < receives; ++receive) {
        const double start = monotonicSeconds();
        const std::string failure = failureOf([&] { client.ReadLn(); });
        if (failure.empty())
            throw std::logic_error("a silent peer delivered a line");
        if (failure != messages::ReadTimeout)
            throw std::runtime_error(failure);
        // Elapsed seconds become milliseconds before ReadTimeout is taken off: 0.2504 s against a
        // ReadTimeout of 250 gives 0.4.
        lateness.push_back((monotonicSeconds() - start) * 1e3 - client.ReadTimeout);
    }
    const double early = minimum(lateness);
    const double middle = median(lateness);
    const double late = maximum(lateness);
    std::printf("Read Timeout after ReadTimeout + min %.3f, median %.3f, max %.3f ms (%d receives)\n", early,
                middle, late, receives);
    const std::string what = std::to_string(receives) + " receives, silent peer";
    printFigure(options, "timeout precision", what + ": earliest", "+" + fixed(early, 3) + " ms", ">= +0 ms",
                early >= 0);
    // The earliest receive counts here too: one at -0.1 ms fails this figure even when the median
    // is 0.3 ms.
    printFigure(options, "timeout precision", what + ": median", "+" + fixed(middle, 3) + " ms", "<= +2 ms",
                early >= 0 && middle <= 2);
    printFigure(options, "timeout precision", what + ": maximum", "+" + fixed(late, 3) + " ms", "<= +10 ms",
                early >= 0 && late <= 10);
    return 0;
}
