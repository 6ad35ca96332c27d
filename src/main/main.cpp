// kivo.stall desktop: the market site in a window with a local wallet.
#include "main/startup.hpp"

int main(int argc, char** argv) {
  return kivo::run_program({argv, argv + argc});
}
