/*
 * Holds the table of Tango attributes and turns it into the slots that the rest of the server
 * reads and writes. ExpandAttributes joins each row to its quantity in the client's model and
 * yields one slot per device-wide row or two per channel row. ReadValue and WriteValue then take
 * such a slot with a Target, call the quantity's getter or setter and convert between library and
 * shown units. Slots point into the static row table and into the model, and own nothing but their
 * name.
 */
#include "attribute_table.h"

#include <cmath>
#include <stdexcept>
#include <string_view>

#include "rz740/client/text.h"

namespace rz740tango {

namespace {

namespace client = rz740::client;

// Sets v only when the library returned 0; on a failure the caller's value keeps what it held.
int ReadIdentification(const Target& t, Value& v) {
    char text[256] = {};
    int result = t.api.GetId(t.handle, text);
    if (result != 0) return result;
    v.text = client::IdentificationText(text, sizeof text);
    return result;
}

// A limit that is infinite or not a number becomes "", which Tango takes as no limit on that side,
// so a range open at one end still shows its other end.
std::string Bound(double value) { return std::isfinite(value) ? client::FormatNumber(value) : ""; }

constexpr ValueKind D = ValueKind::Double, L = ValueKind::Long, B = ValueKind::Bool, S = ValueKind::Text;
constexpr long kEverySecond = 1000, kEveryThreeSeconds = 3000;
constexpr bool kExpert = true, kOperator = false;

} // namespace

// Built once on the first call and never changed, because slots keep pointers to its elements. A
// row with a quantity stops after the expert flag and leaves the remaining members at their
// defaults; the model supplies name, unit and description instead.
const std::vector<AttributeRow>& AttributeRows() {
    // quantity, kind, format, polling, event threshold, expert[, name, reader, per channel, unit, description]
    static const std::vector<AttributeRow> rows{
        {"", S, "%s", 0, "", kOperator, "Identification", ReadIdentification, false, "",
         "maker, model, serial number and firmware, as the controller reports them"},
        {"status", L, "%d", kEverySecond, "1", kOperator},
        {"error", L, "%d", kEverySecond, "1", kOperator},
        {"warning", L, "%d", kEverySecond, "1", kOperator},
        {"brightness", L, "%d", 0, "", kOperator},
        {"knob", B, "", 0, "", kOperator},
        {"dark", B, "", 0, "", kOperator},
        {"quiet", B, "", 0, "", kOperator},
        {"channels", B, "", 0, "", kExpert},

        {"actual", D, "%6.2f", kEverySecond, "0.1", kOperator},
        {"target", D, "%5.1f", 0, "", kOperator},
        {"min-temperature", L, "%d", 0, "", kOperator},
        {"max-temperature", L, "%d", 0, "", kOperator},
        {"current", D, "%6.3f", kEveryThreeSeconds, "0.01", kOperator},
        {"current-set", D, "%6.3f", 0, "", kOperator},
        {"voltage", D, "%5.2f", kEveryThreeSeconds, "0.05", kOperator},
        {"max-current", D, "%5.3f", 0, "", kOperator},
        {"max-voltage", D, "%4.1f", 0, "", kOperator},
        {"enable", B, "", 0, "", kOperator},
        {"stable", B, "", 0, "", kOperator},
        {"mode", L, "%d", 0, "", kOperator},
        {"pid-p", D, "%.2f", 0, "", kOperator},
        {"pid-i", D, "%.2f", 0, "", kOperator},
        {"pid-d", D, "%.2f", 0, "", kOperator},
        {"pid-period", D, "%.3f", 0, "", kOperator},
        {"autotune-state", L, "%d", 0, "", kOperator},
        {"autotune-progress", L, "%d", 0, "", kOperator},
        {"sensor-type", L, "%d", 0, "", kExpert},
        {"sensor-parameter", L, "%d", 0, "", kExpert},
        {"sensor-offset", D, "%4.1f", 0, "", kExpert},
        {"ntc-beta", D, "%.0f", 0, "", kExpert},
        {"ext-beta", D, "%.0f", 0, "", kExpert},
        {"t0", D, "%.0f", 0, "", kExpert},
        {"r0", D, "%.0f", 0, "", kExpert},
        {"hart-a", D, "%.4f", 0, "", kExpert},
        {"hart-b", D, "%.4f", 0, "", kExpert},
        {"hart-c", D, "%.4f", 0, "", kExpert},
        {"trigger", B, "", 0, "", kExpert},
    };
    return rows;
}

std::string AttributeSlot::unit() const {
    std::string_view shown = quantity ? quantity->unit : row->unit;
    // The literal is the UTF-8 degree sign followed by C. It is split in two because a hex escape
    // takes every hex digit that follows, and C is one: written together, the escape would swallow
    // it.
    return shown == "\xC2\xB0" "C" ? "degC" : std::string(shown);
}

std::string AttributeSlot::description() const {
    std::string text = quantity ? client::Description(*quantity) : row->description;
    // Channel 0 marks a device-wide slot, whose text stands alone; a slot on channel 2 reads
    // "channel 2: ..." so that the two attributes of one row can be told apart.
    return channel == 0 ? text : "channel " + std::to_string(channel) + ": " + text;
}

std::string AttributeSlot::minValue() const {
    // A switch gets no limits even when its quantity carries a range. The checks run left to
    // right, so the range is looked at only once the quantity is known to exist.
    bool ranged = quantity && quantity->range && row->kind != ValueKind::Bool;
    return ranged ? Bound(quantity->range->low) : "";
}

std::string AttributeSlot::maxValue() const {
    bool ranged = quantity && quantity->range && row->kind != ValueKind::Bool;
    return ranged ? Bound(quantity->range->high) : "";
}

std::vector<AttributeSlot> ExpandAttributes() {
    std::vector<AttributeSlot> slots;
    for (const AttributeRow& row : AttributeRows()) {
        const client::Quantity* quantity = nullptr;
        // An empty quantity text marks a row that reads on its own; its quantity pointer stays
        // null, which every later function tests or relies on.
        if (*row.quantity) {
            quantity = client::FindQuantity(row.quantity);
            // Fails on a misspelt or withheld quantity while the table is expanded, rather than
            // later at a read. The null test must come first, as the second half dereferences the
            // pointer.
            if (quantity == nullptr || !(quantity->frontEnds & client::kTango))
                throw std::logic_error(std::string("no quantity ") + row.quantity + " for Tango");
        }
        std::string name = quantity ? quantity->tango : row.name;
        bool perChannel = quantity ? quantity->perChannel : row.perChannel;
        if (!perChannel) {
            slots.push_back({&row, quantity, 0, name});
            continue;
        }
        // Both slots of a row share its row and quantity and differ only in channel and name: the
        // digits 1 and 2 are appended, channel 1 first.
        for (int channel = 1; channel <= 2; ++channel) slots.push_back({&row, quantity, channel, name + std::to_string(channel)});
    }
    return slots;
}

// Fills value.number for a row with a quantity and leaves value.text alone; a row without one
// hands over to its own reader. When the getter returns anything but 0, value is untouched, so
// check the result before using it.
int ReadValue(const AttributeSlot& slot, const Target& target, Value& value) {
    if (slot.quantity == nullptr) return slot.row->read(target, value);
    client::Value raw;
    int result = slot.quantity->get.call(target.api, target.handle, target.channel, raw);
    if (result == 0) value.number = client::Shown(*slot.quantity, raw);
    return result;
}

// Call it only for a slot whose writable() is true: the quantity is dereferenced without a test,
// and a row that reads on its own has none. The number is in shown units and is converted before
// the setter sees it.
int WriteValue(const AttributeSlot& slot, const Target& target, const Value& value) {
    client::Value raw = client::ToLibrary(*slot.quantity, value.number);
    return slot.quantity->set.call(target.api, target.handle, target.channel, raw);
}

// Searches the model for a quantity whose limits name this one. The comparison is by text, not by
// pointer, and a limit that is not set is a null pointer, which must be skipped before comparing.
bool BoundsOtherSettings(const AttributeSlot& slot) {
    if (slot.quantity == nullptr) return false;
    std::string_view name = slot.quantity->name;
    for (const client::Quantity& q : client::Quantities())
        for (const char* bound : {q.limit.low, q.limit.high, q.limit.within})
            if (bound != nullptr && name == bound) return true;
    return false;
}

std::optional<client::Range> CurrentLimits(const AttributeSlot& slot, const Target& target) {
    if (slot.quantity == nullptr) return std::nullopt;
    return client::LiveRange(target.api, target.handle, *slot.quantity, target.channel);
}

} // namespace rz740tango
