#pragma once
// The `burn` command of sorvin-iso (argv[1] == "burn").
namespace sorvin::tools {
int burn_command(int argc, char** argv);
}
