// The listing parser and the loader's search order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "rz740/client/listing.h"
#include "rz740/client/loader.h"

namespace rz740::client {
namespace {

using ::testing::ElementsAre;

TEST(ParseListing, PairsOfNameAndDetails) {
    // Commas separate names from details, and & separates the six fields of the details. The
    // second entry leaves its first four fields empty, and they must still count, or COM1 would
    // not land in port.
    auto entries = ParseListing("AB12,abcd&ef12&RZ740 Temperature Controller&Quorvane&COM5&COM,COM1,&&&&COM1&COM");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "AB12");
    EXPECT_EQ(entries[0].vendorId, "abcd");
    EXPECT_EQ(entries[0].productId, "ef12");
    EXPECT_EQ(entries[0].product, "RZ740 Temperature Controller");
    EXPECT_EQ(entries[0].manufacturer, "Quorvane");
    EXPECT_EQ(entries[0].port, "COM5");
    EXPECT_EQ(entries[0].tag, "COM");
    EXPECT_EQ(entries[1].name, "COM1");
    EXPECT_EQ(entries[1].vendorId, "");
    EXPECT_EQ(entries[1].port, "COM1");
}

TEST(ParseListing, ANameContainingTheTagMakesNoBogusEntry) {
    // The library pairs every item containing "rz740" with the item before it, so
    // a serial number RZ740-0042 adds the pair (previous details, RZ740-0042).
    std::string first = "S1,v&p&RZ740 Temperature Controller&M&COM5&COM";
    std::string second = "RZ740-0042,v&p&RZ740 Temperature Controller&M&COM6&COM";
    // Split at commas this makes three pairs: S1 with the COM5 details, those details again with
    // RZ740-0042, and RZ740-0042 with the COM6 details. The middle one has details where the name
    // belongs and is dropped, which leaves two.
    auto entries = ParseListing(first + ",v&p&RZ740 Temperature Controller&M&COM5&COM,RZ740-0042," + second);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "S1");
    EXPECT_EQ(entries[1].name, "RZ740-0042");
    EXPECT_EQ(entries[1].port, "COM6");
    EXPECT_TRUE(ParseListing("a&b,c&d").empty());        // details where the name belongs
    EXPECT_TRUE(ParseListing("name,v&p&x").empty());      // details cut short
}

TEST(ParseListing, EmptyAndUnpairedTexts) {
    EXPECT_TRUE(ParseListing("").empty());
    // The last item has no details after it and is dropped without spoiling the pair before it.
    EXPECT_EQ(ParseListing("A,x&y&p&m&COM2&COM,dangling").size(), 1u);
    EXPECT_TRUE(ParseListing("A,onlyvendor").empty()); // not an entry's shape
}

TEST(FindEntry, BySerialOrPortExactly) {
    auto entries = ParseListing("S1,v&p&P&M&COM5&COM,S2,v&p&P&M&COM6&COM");
    // The result points into the vector passed in, so it is good only while entries lives and is
    // not resized.
    EXPECT_EQ(FindEntry(entries, "S2"), &entries[1]);
    EXPECT_EQ(FindEntry(entries, "COM5"), &entries[0]);
    EXPECT_EQ(FindEntry(entries, "com6"), nullptr); // exact, as the library compares
    EXPECT_EQ(FindEntry(entries, ""), nullptr);
}

TEST(LibraryCandidates, TheNamedFileAloneElseThePlacesThenTheSystemThenTheBuild) {
    std::string sep(1, PathSeparator());
    std::string real = SharedLibraryFileName(RealLibraryBase()), sim = SharedLibraryFileName(kSimulatedBase);
    LibrarySearch search;
    search.places = {"/opt/a", "/opt/b"};
    search.builtSimulated = "/build/sim/x";
    // The places keep their order, and the bare file name comes last because a name without a
    // directory is left to the system's search. The built simulator is not offered for the real
    // library.
    EXPECT_THAT(LibraryCandidates(search, ""), ElementsAre("/opt/a" + sep + real, "/opt/b" + sep + real, real))
        << "the real library ends with the system's search";
    // The second argument replaces the whole list, so there is no falling back to another file
    // when it is set.
    EXPECT_THAT(LibraryCandidates(search, "/from/RZ740_LIBRARY.so"), ElementsAre("/from/RZ740_LIBRARY.so"));
    search.path = "/given.so";
    EXPECT_THAT(LibraryCandidates(search, "/from/RZ740_LIBRARY.so"), ElementsAre("/given.so")) << "the path given wins";
    // A path left in place would win again and hide the search tested next.
    search.path.clear();
    search.kind = LibraryKind::Simulated;
    search.systemSearch = false;
    // With the system search off there is no bare name, and the simulator from the build closes
    // the list.
    EXPECT_THAT(LibraryCandidates(search, ""), ElementsAre("/opt/a" + sep + sim, "/opt/b" + sep + sim, "/build/sim/x"));
}

} // namespace
} // namespace rz740::client
