// qvrxdiag: the diagnostic run (run/), `qvrxdiag log` (log/), which
// reads a log back, and `qvrxdiag peer` (peer/), the run's other end. main() only hands the
// arguments to the command they name; without a command's name they are the run's.
#include <string>
#include <vector>

#include "log_command.h"
#include "peer_command.h"
#include "run_command.h"
#include "standard_output.h"

namespace {

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
    std::string (*usage)(const std::string& lead);  // its usage lines, for the run's --help
};

const Command kCommands[] = {
    {"log", qvrxdiag::logreader::runLogCommand, qvrxdiag::logreader::logUsage},
    {"peer", qvrxdiag::peer::runPeerCommand, qvrxdiag::peer::peerUsage},
};

}  // namespace

int main(int argc, char** argv) {
    qvrxdiag::useBlocksOnStandardOutput();
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const Command& command : kCommands)
        if (!args.empty() && args[0] == command.name)
            return command.run({args.begin() + 1, args.end()});
    std::string otherUsage;
    for (const Command& command : kCommands) otherUsage += command.usage("       ");
    return qvrxdiag::runCommand(args, otherUsage);
}
