/*
 * Describes the RZ740 controllers to Tango: it turns the attribute table into Tango attributes,
 * defines the commands and creates the devices. The attribute and command objects hold no device
 * data; they cast the device they are given to RZ740 and pass the request on. An attribute passes
 * its slot index, which must mean the same slot here and in the device, and both sides get their
 * order from ExpandAttributes(). Before a request runs, is_allowed asks the device's Permits.
 */
#include "rz740_class.h"

#include "rz740_device.h"

namespace rz740tango {

namespace {

long TangoType(ValueKind kind) {
    switch (kind) {
    case ValueKind::Double: return Tango::DEV_DOUBLE;
    case ValueKind::Long: return Tango::DEV_LONG;
    case ValueKind::Bool: return Tango::DEV_BOOLEAN;
    case ValueKind::Text: return Tango::DEV_STRING;
    }
    return Tango::DEV_DOUBLE;
}

// One attribute of the table; reads and writes go to the device by slot index.
class TableAttribute : public Tango::Attr {
public:
    TableAttribute(const AttributeSlot& slot, std::size_t index)
        : Tango::Attr(slot.name.c_str(), TangoType(slot.row->kind), slot.writable() ? Tango::READ_WRITE : Tango::READ),
          index_(index) {
        if (slot.row->expert) set_disp_level(Tango::EXPERT);
    }
    void read(Tango::DeviceImpl* device, Tango::Attribute& attribute) override {
        static_cast<RZ740*>(device)->ReadSlot(index_, attribute);
    }
    void write(Tango::DeviceImpl* device, Tango::WAttribute& attribute) override {
        static_cast<RZ740*>(device)->WriteSlot(index_, attribute);
    }
    // Permits makes the same first test, but making it here saves building the text for each read
    // that is permitted anyway. Permits throws its refusal, so the client gets the reason instead
    // of a bare false.
    bool is_allowed(Tango::DeviceImpl* device, Tango::AttReqType type) override {
        bool read = type == Tango::READ_REQ;
        Request request = read ? Request::Read : Request::Write;
        return PermittedInEveryState(request) ||
               static_cast<RZ740*>(device)->Permits(request, (read ? "reading " : "writing ") + get_name());
    }

private:
    std::size_t index_;
};

// Units, format, limits, description and event thresholds of an attribute.
void SetProperties(const AttributeSlot& slot, Tango::UserDefaultAttrProp& properties) {
    const AttributeRow& row = *slot.row;
    properties.set_description(slot.description().c_str());
    properties.set_label(slot.name.c_str());
    if (!slot.unit().empty()) properties.set_unit(slot.unit().c_str());
    // Tests the first character: an empty text leaves Tango's own default in place. The pointer
    // itself must not be null.
    if (*row.format) properties.set_format(row.format);
    if (!slot.minValue().empty()) properties.set_min_value(slot.minValue().c_str());
    if (!slot.maxValue().empty()) properties.set_max_value(slot.maxValue().c_str());
    if (*row.absChange) {
        properties.set_event_abs_change(row.absChange);
        properties.set_archive_event_abs_change(row.absChange);
        // In milliseconds, so an archive event is due once a minute even when the value stands
        // still.
        properties.set_archive_event_period("60000");
    }
}

// The method and its Request are template arguments, so one class serves all commands without an
// argument and the permission check cannot be paired with another method at run time. The casts
// rely on device_factory creating nothing but RZ740 devices.
template <void (RZ740::*Method)(), Request kind>
class PlainCommand : public Tango::Command {
public:
    explicit PlainCommand(const char* name)
        : Tango::Command(name, Tango::DEV_VOID, Tango::DEV_VOID, "", "") {
        set_disp_level(Tango::OPERATOR);
    }
    CORBA::Any* execute(Tango::DeviceImpl* device, const CORBA::Any&) override {
        (static_cast<RZ740*>(device)->*Method)();
        return insert();
    }
    bool is_allowed(Tango::DeviceImpl* device, const CORBA::Any&) override {
        return static_cast<RZ740*>(device)->Permits(kind, get_name());
    }
};

template <void (RZ740::*Method)(Tango::DevShort), Request kind>
class ChannelCommand : public Tango::Command {
public:
    explicit ChannelCommand(const char* name)
        : Tango::Command(name, Tango::DEV_SHORT, Tango::DEV_VOID, "channel, 1 or 2", "") {}
    CORBA::Any* execute(Tango::DeviceImpl* device, const CORBA::Any& input) override {
        Tango::DevShort channel = 0;
        // Throws when the client sent another type than a short; whether the number is 1 or 2 is
        // checked by the device's method.
        extract(input, channel);
        (static_cast<RZ740*>(device)->*Method)(channel);
        return insert();
    }
    bool is_allowed(Tango::DeviceImpl* device, const CORBA::Any&) override {
        return static_cast<RZ740*>(device)->Permits(kind, get_name());
    }
};

} // namespace

RZ740Class* RZ740Class::instance_ = nullptr;

RZ740Class* RZ740Class::Init(const char* name) {
    if (instance_ == nullptr) {
        // The constructor takes a non-const reference, which a temporary made from name could not
        // bind to.
        std::string text(name);
        instance_ = new RZ740Class(text);
    }
    return instance_;
}

RZ740Class::RZ740Class(std::string& name) : Tango::DeviceClass(name) {}

void RZ740Class::attribute_factory(std::vector<Tango::Attr*>& attributes) {
    std::vector<AttributeSlot> slots = ExpandAttributes();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // The index i is what RZ740 later uses on its own slots_, so slots must not be skipped or
        // reordered here.
        auto* attribute = new TableAttribute(slots[i], i);
        Tango::UserDefaultAttrProp properties;
        SetProperties(slots[i], properties);
        attribute->set_default_properties(properties);
        attributes.push_back(attribute); // polled by default from the device (RZ740::ApplyPollingDefaults)
    }
}

void RZ740Class::command_factory() {
    command_list.push_back(new ChannelCommand<&RZ740::Autotune, Request::Autotune>("Autotune"));
    command_list.push_back(new PlainCommand<&RZ740::AbortAutotune, Request::AbortAutotune>("AbortAutotune"));
    command_list.push_back(new ChannelCommand<&RZ740::LoadDefaultPID, Request::LoadDefaultPID>("LoadDefaultPID"));
    command_list.push_back(new PlainCommand<&RZ740::FactoryReset, Request::FactoryReset>("FactoryReset"));
    command_list.push_back(new PlainCommand<&RZ740::CopyParameters, Request::CopyParameters>("CopyParameters"));
}

void RZ740Class::device_factory(const Tango::DevVarStringArray* names) {
    for (CORBA::ULong i = 0; i < names->length(); ++i) {
        auto* device = new RZ740(this, (*names)[i]);
        device_list.push_back(device);
        // With a real database the device is registered there. Without one, or with a file in its
        // place, the device name is handed over as the name under which clients reach the object
        // directly.
        if (Tango::Util::_UseDb && !Tango::Util::_FileDb)
            export_device(device);
        else
            export_device(device, device->get_name().c_str());
    }
}

} // namespace rz740tango
