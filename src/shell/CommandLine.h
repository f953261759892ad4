#pragma once

#include <string>
#include <string_view>

// What a launch was asked to do by its arguments, read before any display,
// application object or running instance is touched.
namespace CommandLine {

enum class Request {
    runApp,        // start, or hand over to the running instance
    printVersion,  // --version
    printHelp,     // -h, --help
};

Request read(int argc, char* argv[]);

// The text printed for a request that only prints.
std::string versionText(std::string_view version);
// `logPath`: where this user's log is written.
std::string helpText(std::string_view logPath);

}  // namespace CommandLine
