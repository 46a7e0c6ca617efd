// The Tango device of one controller (class RZ740).
#pragma once

#include <tango.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "attribute_table.h"
#include "controller_link.h"
#include "device_words.h"

namespace rz740tango {

// The device properties, with their defaults.
struct DeviceProperties {
    std::string serialNumber;           // default: the last member of the device name
    long baudRate = 115200;
    long replyTimeout = 1;              // s
    std::string libraryPath;            // default: the native library
    double retryInterval = 2;           // s between attachment attempts
    double discoveryInterval = 10;      // s between listings that notice an unplugged controller; 0: none
    double limitsInterval = 10;         // s between readings of the limits that the front panel may change
};

class RZ740 : public TANGO_BASE_CLASS {
public:
    RZ740(Tango::DeviceClass* deviceClass, const char* name);
    ~RZ740() override;

    void init_device() override;
    void delete_device() override;
    Tango::DevState dev_state() override;
    Tango::ConstDevString dev_status() override;

    // Attribute access by the index of its slot in ExpandAttributes().
    void ReadSlot(std::size_t index, Tango::Attribute& attribute);
    void WriteSlot(std::size_t index, Tango::WAttribute& attribute);

    // Whether the device's state permits the request (see RefusalOf); throws
    // the refusal with its reason when it does not. what names the request.
    bool Permits(Request request, const std::string& what);

    // Commands.
    void Autotune(Tango::DevShort channel);
    void AbortAutotune();
    void LoadDefaultPID(Tango::DevShort channel);
    void FactoryReset();
    void CopyParameters();

private:
    // Storage for the value handed to Tango until it has been sent.
    struct SlotValue {
        Tango::DevDouble number = 0;
        Tango::DevLong integer = 0;
        Tango::DevBoolean flag = false;
        std::string text;
        Tango::DevString textPointer = nullptr;
    };

    DeviceProperties ReadProperties();
    void ApplyPollingDefaults();
    DeviceCondition Condition() const;
    int Run(const std::string& what, const ControllerLink::Call& call);
    void RunChecked(const std::string& what, const ControllerLink::Call& call);
    void RefreshWords();
    void CheckInLimits(std::size_t index, double value);
    void PublishLimits(std::size_t index, const rz740::client::Range& range);
    void PublishLimitsIfDue();
    void ForgetLimits();
    void RepublishLimits();
    void ApplyFinishedAutotune();

    std::vector<AttributeSlot> slots_;
    std::vector<SlotValue> values_;
    std::unique_ptr<ControllerLink> link_;
    DeviceProperties properties_;
    std::string setupProblem_;          // why there is no link at all
    DeviceWords words_;
    bool wordsKnown_ = false;
    std::string statusText_;
    std::array<bool, 2> autotuneStarted_{};
    std::vector<std::optional<rz740::client::Range>> publishedLimits_; // by slot: the limits shown as min and max
    std::chrono::steady_clock::time_point limitsReadAt_{};
};

} // namespace rz740tango
