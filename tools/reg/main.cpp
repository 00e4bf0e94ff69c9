// dialora-reg: the registry hives from the command line (see reg_tool.h).
#include <iostream>

#include "tools/reg/reg_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return dialora::RunRegTool(args, std::cin, std::cout, std::cerr);
}
