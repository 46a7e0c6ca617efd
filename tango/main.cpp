// rz740-tango: the Tango device server of the RZ740 controllers, one device per controller.
#include <tango.h>

#include <iostream>

#include "rz740_class.h"

// Tango calls this hook from server_init, so the class and its devices are built inside the try
// block of main.
void Tango::DServer::class_factory() { add_class(rz740tango::RZ740Class::Init("RZ740")); }

int main(int argc, char* argv[]) {
    Tango::Util* util = nullptr;
    try {
        util = Tango::Util::init(argc, argv);
        util->server_init(false);
        std::cout << "Ready to accept request" << std::endl;
        util->server_run();
    } catch (const std::bad_alloc&) {
        std::cerr << "rz740-tango: out of memory" << std::endl;
        return 1;
    } catch (const CORBA::Exception& error) {
        Tango::Except::print_exception(error);
        return 1;
    }
    // Reached once server_run has returned; both handlers above leave main with exit code 1.
    if (util != nullptr) util->server_cleanup();
    return 0;
}
