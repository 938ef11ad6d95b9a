// Process entry: build the product settings and run the shell.
#include "app/main.hpp"

int main(int argc, char** argv) { return kestav::app::main(argc, argv); }
