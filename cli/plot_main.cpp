// quillmark-plot: draws the learning curve that `quillmark-cli train --plot` hands it on
// standard input and hands the PNG picture back on standard output, so that the tool itself
// trains without loading Qt Gui. Its message on standard error is the one the tool shows.
#include "curve.h"
#include "heat.h"
#include "plot.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    const bool heat = argc == 3 && std::string_view(argv[1]) == "--heat";
    if (argc != 4 && argc != 5 && !heat) {
        std::fputs("usage: quillmark-plot PICTURE RIGHT-OF TARGET-BITS [TEST-OF] < CURVE > PNG\n"
                   "       quillmark-plot --heat PICTURE < HEATMAP > PNG\n"
                   "(run by quillmark-cli train --plot and report --plot)\n",
                   stderr);
        return 2;
    }
    // A Ctrl-C at the terminal reaches the tool and this helper alike. The tool's first one
    // lets the run write what it trained, this picture included; its second ends the tool at
    // once, and the picture with it.
    std::signal(SIGINT, SIG_IGN);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    try {
        std::string text;
        char buf[65536];
        for (;;) {
            const ssize_t r = ::read(0, buf, sizeof buf);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) throw std::runtime_error("the curve could not be read");
            if (r == 0) break;
            text.append(buf, static_cast<std::size_t>(r));
        }
        // The tool saves the picture, with the run's other outputs; PICTURE names it in messages.
        std::string png;
        if (heat) {
            png = cli::drawHeatPicture(argv[2], cli::parseHeatLines(text));
        } else {
            auto count = [](std::string_view t) {
                std::int32_t n = 0;
                const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
                if (ec != std::errc() || end != t.data() + t.size())
                    throw std::runtime_error("\"" + std::string(t) + "\" is not a right count");
                return n;
            };
            const std::vector<cli::TestPoint> tests = cli::takeTestLines(text);
            png = cli::drawCurvePlot(argv[1], cli::parseCurveLines(text), count(argv[2]), cli::parseBits(argv[3]),
                                     tests, argc == 5 ? count(argv[4]) : 0);
        }
        for (std::size_t done = 0; done < png.size();) {
            const ssize_t w = ::write(1, png.data() + done, png.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                throw std::runtime_error(std::string("the picture could not be handed over (") + std::strerror(errno) +
                                         ")");
            done += static_cast<std::size_t>(w);
        }
    } catch (const std::exception& e) {
        std::fputs(e.what(), stderr);
        return 1;
    }
    return 0;
}
