// avhubcopy: copies an event document from FROM to TO, each a file or a
// "*HUB*" path, through the same load and save the director uses. Tests use
// it to read back what a run published on the Hub.

#include <exception>
#include <iostream>

#include "impexp/impexp.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: avhubcopy FROM TO\n";
    return 2;
  }
  try {
    TImpExp doc;
    doc.Load(argv[1], false, false, -1);
    doc.Save(argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "avhubcopy: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
