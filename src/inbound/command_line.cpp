/*
 * Splits a command line into arguments in one pass. `quote` holds the currently open quote
 * character, and `inArgument` says whether an argument has begun.
 */
#include "inbound/command_line.h"

namespace msgrelay::inbound {

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else if (quote == '"' && c == '\\' && i + 1 < line.size() &&
                       (line[i + 1] == '"' || line[i + 1] == '\\')) {
                current += line[++i];
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (inArgument) {
                args.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
            continue;
        }
        // This is set before the quote test, so '' or "" on its own still produces one empty
        // argument.
        inArgument = true;
        if (c == '"' || c == '\'') {
            quote = c;
        } else {
            current += c;
        }
    }
    if (inArgument) {
        args.push_back(std::move(current));
    }
    return args;
}

}  // namespace msgrelay::inbound
