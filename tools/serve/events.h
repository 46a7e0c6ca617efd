// What the readers' samples look like to clients: the stream's events (one JSON
// object a line) and the rows of the CSV recording, each poll marked ok, late or
// lost; and the feed that one stream reads the hub through.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "serve/http.h"
#include "serve/hub.h"

namespace rz740ctl::serve {

// A number as JSON: the shortest text that reads back as `value` rounded to `decimals`.
void AppendNumber(std::string& out, double value, int decimals);

// {"type":"sample",...} and a newline. `device` is the device's name as a JSON string.
void AppendSampleEvent(std::string& out, std::string_view device, const Sample& s);
// The CSV's header row and one row per sample (lost polls with their readings empty).
std::string CsvHeader();
void AppendCsvRow(std::string& out, const std::string& device, const Sample& s);

// The event streams open now, in total and per client address; shared with the feeds, which give
// their place back when they end.
struct StreamBook {
    std::mutex mutex;
    int total = 0;
    std::map<std::string, int> perAddress;
};

// One client's event stream: where it is in each controller's samples.
class EventStream : public EventFeed {
public:
    // `backlog`: samples of each controller to send first. The place in `book` is taken already.
    EventStream(const Hub& hub, std::size_t backlog, std::shared_ptr<StreamBook> book, std::string peer);
    ~EventStream() override;
    std::string Collect(std::size_t max) override;

private:
    struct Place {
        std::uint64_t after = 0; // the last sample sent
        std::string name;        // as a JSON string
    };
    bool DevicesChanged(std::string& event);

    const Hub& hub_;
    const std::size_t backlog_;
    std::shared_ptr<StreamBook> book_;
    const std::string peer_;
    std::map<const Reader*, Place> places_;
    std::string lastDevices_;
    std::uint64_t devicesVersion_ = ~std::uint64_t{0};
};

// The JSON of a reader's state that the page shows: name, port, product, identification, state, reason.
std::string DeviceJson(const ReaderState& s);

} // namespace rz740ctl::serve
