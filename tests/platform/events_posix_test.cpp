// The stand-in's events have no names (POSIX only): on Windows a named event
// is shared between processes, which the library never asks for.
#include <gtest/gtest.h>

#include "oxel_events.h"

namespace {

TEST(EventsPosix, NamedEventsAreRefused) {
    EXPECT_EQ(nullptr, CreateEventA(nullptr, TRUE, FALSE, "shared name"));
}

}  // namespace
