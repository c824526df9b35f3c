// Test helper for the 2D parts: a scripted sync clock on the virtual PC's clock.
// sync_clock runs at its 17045/1193182 s period of virtual time; before tick n the
// script's events for tick n are written to sync_byte, as the music kit would.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "musickit/kit.h"
#include "show/clock.h"
#include "support/virtual_pc.h"
#include "vpc/clock.h"

namespace fx2d_test {

struct sync_event {
    int64_t tick;   // clock call that sees the event (1 = the first call)
    uint8_t value;  // sync parameter
};

class clock_script {
  public:
    // Installs the script from the current virtual time on; on_tick (if any) runs
    // after each clock call with the call's number.
    static void start(std::vector<sync_event> events,
                      std::function<void(int64_t)> on_tick = nullptr) {
        auto& s = state();
        s.events = std::move(events);
        s.on_tick = std::move(on_tick);
        s.next_event = 0;
        s.ticks = 0;
        s.origin_ns = vpc::now_ns();
        vpc::set_time_advance_hook(&hook);
    }
    static void stop() { vpc::set_time_advance_hook(nullptr); }
    static int64_t ticks() { return state().ticks; }

    // Stage changes: one sync-0 event at each given tick.
    static std::vector<sync_event> stages_at(std::initializer_list<int64_t> ticks) {
        std::vector<sync_event> e;
        for (int64_t t : ticks) e.push_back({t, 0});
        return e;
    }

  private:
    struct data {
        std::vector<sync_event> events;
        std::function<void(int64_t)> on_tick;
        size_t next_event = 0;
        int64_t ticks = 0;
        uint64_t origin_ns = 0;
    };
    static data& state() {
        static data d;
        return d;
    }
    static uint64_t tick_time_ns(int64_t n) {
        return state().origin_ns + uint64_t(n) * 17045ull * 1000000000ull / 1193182ull;
    }
    static void hook(uint64_t now) {
        auto& s = state();
        while (tick_time_ns(s.ticks + 1) <= now) {
            const int64_t n = ++s.ticks;
            while (s.next_event < s.events.size() && s.events[s.next_event].tick <= n)
                tarni::sync_byte = s.events[s.next_event++].value;
            tarni::sync_clock();
            if (s.on_tick) s.on_tick(n);
        }
    }
};

}  // namespace fx2d_test
