// rz740-model: prints the quantity model as JSON, for scripts/generate-model,
// which writes the Python package's table and the documents' tables from it.
#include <iostream>

#include "rz740/client/model_json.h"

int main() {
    std::cout << rz740::client::ModelJson().dump(1) << "\n";
    return 0;
}
