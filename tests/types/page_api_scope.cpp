// Prints the page API's part of the initialization scope as the shell injects it, for
// the page API's tests in Node.js.
#include <iostream>

#include "bridge/scripts.hpp"

int main() {
  std::cout << kestav::bridge::pageApiScope();
  return std::cout.good() ? 0 : 1;
}
