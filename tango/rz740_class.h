// The Tango class RZ740: its attributes (from the attribute table), its
// commands and the creation of its devices.
#pragma once

#include <tango.h>

namespace rz740tango {

class RZ740Class : public Tango::DeviceClass {
public:
    static RZ740Class* Init(const char* name);

protected:
    explicit RZ740Class(std::string& name);
    void attribute_factory(std::vector<Tango::Attr*>& attributes) override;
    void command_factory() override;
    void device_factory(const Tango::DevVarStringArray* names) override;

private:
    static RZ740Class* instance_;
};

} // namespace rz740tango
