// The process around one command: parse, gate, dispatch, report.
#include "app/run.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "app/error_report.hpp"
#include "app/gate.hpp"
#include "cli/convert.hpp"
#include "issues/text.hpp"
#include "util/os_error.hpp"
#include "util/stdout.hpp"

namespace telmoro::app {
namespace {

void write_all(std::FILE* stream, const std::string& text) {
    // A closed pipe is an ordinary write failure; the status stays as it is.
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

int report_error(const Error& error) {
    write_all(stderr, format_error_report(error));
    return 1;
}

// A result that did not reach standard output fails the command, once; a
// reader that went away (EPIPE) fails it without a word, as pipelines expect.
// What the command changed stays changed.
int finish(const Status& status) {
    const int out_error = util::stdout_error();
    if (!status) return report_error(status.error());
    if (out_error == EPIPE) return 1;
    if (out_error != 0) return report_error(util::os_error(out_error));
    return 0;
}

}  // namespace

int run(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args(argv, argv + argc);
    auto parsed = cli::parse_command_line(args, cli::process_env());
    if (auto* exit = std::get_if<cli::ParseExit>(&parsed)) {
        write_all(exit->stream == cli::Stream::Stdout ? stdout : stderr, exit->text);
        return exit->code;
    }
    auto& line = std::get<cli::Cli>(parsed);
    const cli::Commands command =
        line.subcommand ? std::move(*line.subcommand) : cli::Commands{cli::Commands::Tui{}};
    // Records read by a command live until it exits; the interface reads the
    // issue file again and again and must free what it no longer shows.
    if (!std::holds_alternative<cli::Commands::Tui>(command.value))
        issues::Arena::keep_until_exit();

    auto gate = pass_gate(command);
    if (!gate) return finish(fail(gate.error()));
    if (!*gate) return finish({});

    commands::Env env{std::move(**gate), std::move(line.server), std::move(line.grpc)};
    DispatchResult result = dispatch(env, command);
    if (auto* internal = std::get_if<InternalFailure>(&result)) {
        write_all(stderr, "telmoro: internal error: " + internal->message + "\n");
        return 101;
    }
    return finish(std::get<Status>(result));
}

}  // namespace telmoro::app
