// The two 8250s and the 8259 against a reference model written from the chips' data sheets
// (uart_reference.h). Seeded random programs of register accesses (every offset, the divisor
// latch on and off, by port and by the chip call without a boundary), BIOS sends, caller bytes,
// carrier and CTS, host room, the hang-up signal, refreshes, polls, flushes, time slices, the
// interrupt flag, the 8259's mask, EOIs and initialisation run on the machine and on the model side by side,
// with a handler on IRQ 4 and 3 that serves like a driver, or only ends the interrupt, or leaves
// the EOI for later. After every step these must agree: every register value read, the 8259's
// IRR, ISR and mask (read through its ports), the interrupts delivered and what their handler
// found, DTR as the line saw it, and the bytes the line took (a prefix of the model's while the
// chip may still hold gathered output, all of them after a flush).
//
// The lines are the test's own: a plain one (the chip asks it everything, every time) and a
// host-like one with write_room and a change count, whose news (caller bytes, carrier, CTS, room)
// arrives only inside its poll, as a host line's does. A plain line changes between the chip's
// looks; a new caller byte or a change of room is followed at once, before any boundary, by one
// of the accesses that must look at the line (an IIR or LSR read, a refresh, a poll of the lines,
// a time slice; in one test an MSR read after a change of room), and the model counts any other
// access that finds its line moved (an error of the script, not of the chip). Device polls that
// the machine makes at boundaries of its own accord find no news.
//
// A last test has no model: a host-like line that takes less than its write_room promised, where
// every byte must still reach the line.
//
// ACDOOR_ORACLE_SEED=N runs seed N alone (pick the line with --gtest_filter); ACDOOR_ORACLE_SECONDS=S
// (1 to 3600) runs fresh seeds for S seconds in each test in place of the fixed set (make stress).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/test_face.h"
#include "pc/regs.h"
#include "pc/uart.h"
#include "pc/wait.h"
#include "pc/uart_reference.h"

namespace {

using uart_reference::Machine;
using uart_reference::Uart8250;

struct Rng {
    uint64_t state;
    uint64_t next() {  // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned below(unsigned n) { return unsigned(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    uint8_t byte() { return uint8_t(next()); }
};

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

const char* com(int chip) { return chip == 0 ? "COM1" : "COM2"; }

// --- The line ------------------------------------------------------------------------------------

constexpr size_t plenty = size_t(1) << 30;  // room that never runs out
constexpr int dtr_off_mark = 256, dtr_on_mark = 257;  // in `taken`, among the bytes

// What the host holds for a host-like line until its next poll that the script lets through.
struct HostNews {
    std::string bytes;
    int carrier = -1, cts = -1;  // -1: unchanged
    long room = -1;
};

// One side's line of one port: the machine's chip is wired to it through a SerialLine, the
// model's through the Wire interface; both sides get the same script.
class ScriptedLine final : public uart_reference::Wire {
public:
    bool host_like = false;
    Rng* short_writes = nullptr;  // a line that breaks its word: writes take less than its room
    std::deque<uint8_t> input;  // caller bytes that read hands out
    bool carrier_on = true, cts_on = true;
    size_t room = plenty;       // bytes write takes now
    bool dtr_on = false;
    std::vector<int> taken;     // bytes written and DTR changes, in the order the line saw them
    uint32_t change_count = 0;
    HostNews news;
    bool news_due = false;      // the next poll finds the news

    pc::SerialLine serial() {
        pc::SerialLine line;
        line.user = this;
        line.read = [](void* user, uint8_t* out, size_t max) -> size_t {
            ScriptedLine& l = of(user);
            size_t n = 0;
            while (n < max && !l.input.empty()) {
                out[n++] = l.input.front();
                l.input.pop_front();
            }
            return n;
        };
        line.write = [](void* user, const uint8_t* bytes, size_t count) { return of(user).take(bytes, count); };
        line.carrier = [](void* user) { return of(user).carrier(); };
        line.clear_to_send = [](void* user) { return of(user).clear_to_send(); };
        line.set_dtr = [](void* user, bool on) { of(user).dtr(on); };
        line.poll = [](void* user) { of(user).poll_host(); };
        line.flush = [](void*) {};
        line.close = [](void*) {};
        if (host_like) {
            line.write_room = [](void* user) -> size_t {
                ScriptedLine& l = of(user);
                return l.cts_on ? l.room : 0;
            };
            line.changes = &change_count;
        }
        return line;
    }

    size_t take(const uint8_t* bytes, size_t count) {
        size_t n = std::min(count, room);
        if (short_writes != nullptr && n > 0 && !short_writes->chance(30)) n = short_writes->below(unsigned(n));
        for (size_t i = 0; i < n; ++i) taken.push_back(bytes[i]);
        room -= n;
        return n;
    }

    // The host's news, where the script has let it through; a host-like line changes only here.
    void poll_host() {
        if (!news_due) return;
        news_due = false;
        bool moved = !news.bytes.empty() || news.carrier >= 0;
        for (char c : news.bytes) input.push_back(uint8_t(c));
        if (news.carrier >= 0) carrier_on = news.carrier != 0;
        if (news.cts >= 0) cts_on = news.cts != 0;
        if (news.room >= 0) room = size_t(news.room);
        news = HostNews{};
        if (moved) ++change_count;
    }

    // uart_reference::Wire
    bool next_byte(uint8_t& byte) override {
        if (input.empty()) return false;
        byte = input.front();
        input.pop_front();
        return true;
    }
    bool send_byte(uint8_t byte) override { return take(&byte, 1) == 1; }
    bool carrier() override { return carrier_on; }
    bool clear_to_send() override { return cts_on && room > 0; }
    void dtr(bool on) override {
        dtr_on = on;
        taken.push_back(on ? dtr_on_mark : dtr_off_mark);
    }

private:
    static ScriptedLine& of(void* user) { return *static_cast<ScriptedLine*>(user); }
};

std::string taken_text(const std::vector<int>& taken, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to && i < taken.size(); ++i) {
        if (!text.empty()) text += ' ';
        text += taken[i] == dtr_on_mark ? "DTR+" : taken[i] == dtr_off_mark ? "DTR-" : hex(unsigned(taken[i]));
    }
    return text;
}

// --- The program's interrupt handler, on either side -------------------------------------------

enum class Handling { none, driver, eoi_only, eoi_later };

const char* handling_name(Handling how) {
    switch (how) {
        case Handling::none: return "delivery off";
        case Handling::driver: return "driver handler";
        case Handling::eoi_only: return "EOI-only handler";
        default: return "handler leaving the EOI for later";
    }
}

struct Delivery {
    int irq;
    std::vector<uint8_t> seen;  // the IIR values, received bytes and bytes sent, in order
    bool operator==(const Delivery&) const = default;
};

std::string delivery_text(const Delivery& d) {
    std::string text = "IRQ " + std::to_string(d.irq) + ":";
    for (uint8_t b : d.seen) text += " " + hex(b);
    return text;
}

struct ProgramSide {
    std::vector<Delivery> deliveries;
    int to_send[2] = {};                // bytes the driver has for transmit-empty
    uint8_t next_out[2] = {0x80, 0xC0};
};

// The handler as a driver writes it: reads IIR until nothing is pending (bounded, as a driver
// that distrusts its chip is), takes a received byte, sends one where it has one, then EOI.
template <typename In, typename Out>
void serve(int irq, Handling how, ProgramSide& side, In in, Out out) {
    side.deliveries.push_back(Delivery{irq, {}});
    size_t at = side.deliveries.size() - 1;
    int chip = irq == 4 ? 0 : 1;
    uint16_t base = Machine::base[chip];
    if (how == Handling::driver) {
        for (int round = 0; round < 6; ++round) {
            uint8_t iir = in(uint16_t(base + 2));
            side.deliveries[at].seen.push_back(iir);
            if (iir & 0x01) break;
            if ((iir & 0x06) == 0x04) {
                side.deliveries[at].seen.push_back(in(base));
            } else if ((iir & 0x06) == 0x02 && side.to_send[chip] > 0) {
                --side.to_send[chip];
                uint8_t byte = side.next_out[chip]++;
                out(base, byte);
                side.deliveries[at].seen.push_back(byte);
            }
        }
    }
    if (how != Handling::eoi_later) out(uint16_t(0x20), uint8_t(0x20));
}

// --- The oracle ----------------------------------------------------------------------------------

enum class Path { port, chip_call };

// Which accesses follow a plain line's change of room: any that looks, or always an MSR read.
enum class Looks { any, msr_for_output };

const char* path_tag(Path path) {
    switch (path) {
        case Path::port: return "";
        default: return " (chip call)";
    }
}

class Oracle;
Oracle* running = nullptr;  // whose machine side the installed handlers serve
void machine_irq4();
void machine_irq3();

class Oracle {
public:
    Oracle(uint64_t seed, bool host_like, Looks looks)
        : seed_(seed), host_like_(host_like), looks_(looks), rng_{seed} {
        how_ = Handling(seed % 4);
        weigh_actions();
        for (int c = 0; c < 2; ++c) {
            for (ScriptedLine* l : {&machine_line_[c], &model_line_[c]}) l->host_like = host_like;
        }
    }

    // Runs `steps` random steps; false at the first disagreement, which report() then tells.
    bool run(long steps) {
        running = this;
        start();
        if (!failure_.empty()) return finish();
        for (step_ = 1; step_ <= steps; ++step_) {
            desc_.clear();
            bool flushed = random_step();
            compare_state(flushed);
            remember();
            if (!failure_.empty()) return finish();
        }
        desc_ = "final flush";
        flush_lines();
        compare_state(true);
        remember();
        return finish();
    }

    std::string report() const {
        std::string text = "seed " + std::to_string(seed_) + " (" + (host_like_ ? "host-like" : "plain") +
                           " lines, " + handling_name(how_) + "), step " + std::to_string(step_) + ": " +
                           failure_ + "\nlast steps:\n";
        for (const std::string& s : recent_) text += "  " + s + "\n";
        auto tail = [&](const char* who, const std::vector<Delivery>& log) {
            text += std::string(who) + " deliveries (" + std::to_string(log.size()) + "), last ones:";
            for (size_t i = log.size() > 6 ? log.size() - 6 : 0; i < log.size(); ++i)
                text += "\n  " + delivery_text(log[i]);
            text += "\n";
        };
        tail("machine", machine_side_.deliveries);
        tail("model", model_side_.deliveries);
        text += "replay: ACDOOR_ORACLE_SEED=" + std::to_string(seed_) + " with --gtest_filter for this test\n";
        return text;
    }

    void machine_interrupt(int irq) {
        serve(irq, how_, machine_side_, [](uint16_t p) { return pc::port_in(p); },
              [](uint16_t p, uint8_t v) { pc::port_out(p, v); });
    }

private:
    uint64_t seed_;
    bool host_like_;
    Looks looks_;
    Rng rng_;
    Handling how_;
    ScriptedLine machine_line_[2], model_line_[2];
    Machine model_;
    ProgramSide machine_side_, model_side_;
    long step_ = 0;
    std::string desc_;
    std::deque<std::string> recent_;
    std::string failure_;

    void note(const std::string& text) {
        if (!desc_.empty()) desc_ += "; ";
        desc_ += text;
    }
    void remember() {
        recent_.push_back("#" + std::to_string(step_) + " " + desc_);
        if (recent_.size() > 20) recent_.pop_front();
    }
    void mismatch(const std::string& what, unsigned machine, unsigned model) {
        if (failure_.empty()) failure_ = what + ": machine " + hex(machine) + ", model " + hex(model);
    }
    void expect_same(const std::string& what, unsigned machine, unsigned model) {
        if (machine != model) mismatch(what, machine, model);
    }

    // --- Start and end of a run ---

    void start() {
        pc::disable_interrupts();
        pc::uart_reset();
        pc::test::set_hangup_signalled(false);
        for (uint8_t word : {0x13, 0x08, 0x01}) pc::port_out(word == 0x13 ? 0x20 : 0x21, word);  // as the BIOS
        for (int irq = 0; irq < 8; ++irq) pc::port_out(0x20, uint8_t(0x60 | irq));
        pc::port_out(0x21, 0xE7);
        pc::port_out(0x20, 0x0A);
        if (pc::port_in(0x20) != 0) failure_ = "the 8259 holds a request from before the run";
        model_.disable_interrupts();
        model_.pic.imr = 0xE7;
        model_.handler = [this](int irq) {
            serve(irq, how_, model_side_, [this](uint16_t p) { return model_.in(p); },
                  [this](uint16_t p, uint8_t v) { model_.out(p, v); });
        };
        pc::set_vector(8 + 4, machine_irq4);
        pc::set_vector(8 + 3, machine_irq3);
        std::string start_state;
        for (int c = 0; c < 2; ++c) {
            bool carrier = rng_.chance(80), cts = rng_.chance(80);
            size_t room = rng_.chance(70) ? plenty : rng_.below(4);
            std::string bytes;
            for (unsigned n = rng_.below(3); n > 0; --n) bytes += char(rng_.byte());
            for (ScriptedLine* l : {&machine_line_[c], &model_line_[c]}) {
                l->carrier_on = carrier;
                l->cts_on = cts;
                l->room = room;
                for (char b : bytes) l->input.push_back(uint8_t(b));
            }
            pc::uart_connect(c, machine_line_[c].serial());
            model_.connect(c, &model_line_[c]);
            start_state += std::string(c ? "; " : "") + com(c) + " carrier " + (carrier ? "on" : "off") +
                           ", CTS " + (cts ? "on" : "off") + ", room " + room_text(room) + ", " +
                           std::to_string(bytes.size()) + " bytes waiting";
        }
        if (how_ != Handling::none) {
            pc::enable_interrupts();
            model_.enable_interrupts();
        }
        step_ = 0;
        desc_ = "start: " + start_state;
        remember();
    }

    bool finish() {
        pc::disable_interrupts();
        pc::uart_reset();
        pc::set_vector(8 + 4, nullptr);
        pc::set_vector(8 + 3, nullptr);
        pc::test::set_hangup_signalled(false);
        for (uint8_t word : {0x13, 0x08, 0x01, 0xF8}) pc::port_out(word == 0x13 ? 0x20 : 0x21, word);
        pc::enable_interrupts();
        running = nullptr;
        return failure_.empty();
    }

    static std::string room_text(size_t room) { return room == plenty ? "plenty" : std::to_string(room); }

    // --- Accesses on both sides ---

    uint8_t machine_in(int chip, int offset, Path path) {
        uint16_t base = pc::uart_base[chip];
        switch (path) {
            case Path::port: return pc::port_in(uint16_t(base + offset));
            default: return pc::uart_read_register(chip, offset);
        }
    }
    void machine_out(int chip, int offset, uint8_t value, Path path) {
        uint16_t base = pc::uart_base[chip];
        switch (path) {
            case Path::port: pc::port_out(uint16_t(base + offset), value); break;
            default: pc::uart_write_register(chip, offset, value); break;
        }
    }
    uint8_t model_in(int chip, int offset, Path path, bool look) {
        model_.looking = look;
        uint8_t value = model_.read_register(chip, offset);
        model_.looking = false;
        if (path != Path::chip_call) model_.boundary();
        return value;
    }
    void model_out(int chip, int offset, uint8_t value, Path path) {
        model_.write_register(chip, offset, value);
        if (path != Path::chip_call) model_.boundary();
    }

    Path random_path() {
        unsigned r = rng_.below(10);
        return r < 8 ? Path::port : Path::chip_call;
    }

    void read(int chip, int offset, Path path, bool look = false) {
        uint8_t a = machine_in(chip, offset, path);
        uint8_t b = model_in(chip, offset, path, look);
        note(std::string(com(chip)) + " in +" + std::to_string(offset) + path_tag(path) + " = " + hex(a));
        expect_same(std::string(com(chip)) + " register +" + std::to_string(offset) +
                        (model_.uart[chip].dlab() ? " (DLAB on)" : "") + " read",
                    a, b);
    }

    void write(int chip, int offset, uint8_t value, Path path) {
        note(std::string(com(chip)) + " out +" + std::to_string(offset) + path_tag(path) + " " + hex(value));
        machine_out(chip, offset, value, path);
        model_out(chip, offset, value, path);
    }

    void refresh(int chip) {
        note(std::string("uart_refresh ") + com(chip));
        pc::uart_refresh(chip);
        model_.refresh(chip);
    }

    void let_news_through() {
        for (int c = 0; c < 2; ++c) machine_line_[c].news_due = model_line_[c].news_due = true;
    }
    // A line the machine did not poll keeps none of its news for a later poll of its own accord.
    void news_missed() {
        for (int c = 0; c < 2; ++c) {
            if (machine_line_[c].news_due) {
                machine_line_[c].news_due = false;
                machine_line_[c].news = HostNews{};
            }
        }
    }

    void poll_lines() {
        note("uart_poll_lines");
        let_news_through();
        pc::uart_poll_lines();
        news_missed();
        for (int c = 0; c < 2; ++c) {
            model_line_[c].poll_host();
            model_.refresh(c);
        }
    }

    void flush_lines() {
        note("uart_flush_lines");
        pc::uart_flush_lines();
    }

    void time_slice() {
        note("time slice");
        let_news_through();
        pc::time_slice();
        news_missed();
        for (int c = 0; c < 2; ++c) {
            model_line_[c].poll_host();
            model_.refresh(c);
        }
        model_.boundary();
    }

    // The access that follows a plain line's change before any boundary: one that must look.
    // After a change of room an MSR read looks too (the chip hands a held byte over before it
    // asks CTS), and in the runs that say so it is the only one.
    void look(int chip, bool for_output) {
        if (for_output && looks_ == Looks::msr_for_output) return read(chip, 6, random_path(), true);
        switch (rng_.below(5)) {
            case 0: read(chip, 2, random_path(), true); break;
            case 1: read(chip, 5, random_path(), true); break;
            case 2: refresh(chip); break;
            case 3: poll_lines(); break;
            default: time_slice(); break;
        }
    }

    uint8_t register_value(int offset) {
        switch (offset) {
            case 1: {
                static constexpr uint8_t usual[] = {0x00, 0x01, 0x02, 0x03, 0x03};
                unsigned r = rng_.below(10);
                return r < 6 ? usual[rng_.below(5)] : r < 9 ? uint8_t(rng_.below(16)) : rng_.byte();
            }
            case 3: {
                static constexpr uint8_t usual[] = {0x03, 0x83, 0x03, 0x1B, 0x80, 0x00};
                return rng_.chance(85) ? usual[rng_.below(6)] : rng_.byte();
            }
            case 4: {
                static constexpr uint8_t usual[] = {0x0B, 0x0B, 0x0A, 0x09, 0x03, 0x00};
                unsigned r = rng_.below(10);
                return r < 5 ? usual[rng_.below(6)] : r < 9 ? uint8_t(rng_.below(32)) : rng_.byte();
            }
            default: return rng_.byte();
        }
    }

    // A BIOS send (int 14h, AH=1) where it needs no wait: the call's boundary, DTR and RTS raised
    // in MCR, CTS in MSR, THRE in LSR, the byte into THR and LSR for the status, each a register
    // access without a boundary of its own. Made only where the model finds CTS and THRE at once
    // (a BIOS that waits would give up time slices, which the step does not script).
    void bios_send(int chip, uint8_t byte) {
        model_.boundary();
        Uart8250& u = model_.uart[chip];
        if (u.thr_full || !model_line_[chip].clear_to_send()) {
            read(chip, 2, random_path());  // the send would wait: an IIR read in its place
            return;
        }
        pc::Regs r;
        r.ax = uint16_t(0x0100 | byte);
        r.dx = uint16_t(chip);
        pc::int14(r);
        uint8_t mcr = model_.read_register(chip, 4);
        if ((mcr & 0x03) != 0x03) model_.write_register(chip, 4, uint8_t(mcr | 0x03));
        bool ready = (model_.read_register(chip, 6) & 0x10) && (model_.read_register(chip, 5) & 0x20);
        if (ready) model_.write_register(chip, 0, byte);
        uint8_t lsr = model_.read_register(chip, 5);
        uint8_t model_ah = ready ? uint8_t(lsr & 0x7F) : uint8_t(lsr | 0x80);
        note(std::string("int 14h send ") + com(chip) + " " + hex(byte) + " = AH " + hex(r.ah()));
        expect_same(std::string(com(chip)) + " int 14h send, AH", r.ah(), model_ah);
    }

    // What a step does, and how often: each seed weighs some of them anew (a program that reads
    // its caller's bytes at once or lets them pile up, a quiet or a busy caller, hang-ups rare or
    // not), so that the chips' states at rest come up as well as their busy ones.
    enum Action { act_read, act_write, act_arrive, act_modem, act_room, act_hangup, act_refresh, act_poll,
                  act_flush, act_slice, act_flag, act_mask, act_eoi, act_send, act_queue, act_send_loop,
                  act_receive_loop, act_pic_init, action_count };
    unsigned weight_[action_count] = {33, 21, 6, 8, 6, 1, 3, 3, 4, 3, 3, 2, 2, 2, 3, 4, 3, 1};
    unsigned rbr_percent_ = 20;  // of the reads

    void weigh_actions() {
        static constexpr unsigned arrive[] = {1, 3, 6, 12};
        static constexpr unsigned hangup[] = {0, 1, 1, 4};
        static constexpr unsigned rbr[] = {10, 20, 35, 50};
        weight_[act_arrive] = arrive[rng_.below(4)];
        weight_[act_hangup] = hangup[rng_.below(4)];
        weight_[act_modem] = 2 + rng_.below(10);
        weight_[act_room] = 2 + rng_.below(8);
        rbr_percent_ = rbr[rng_.below(4)];
    }

    Action random_action() {
        unsigned total = 0;
        for (unsigned w : weight_) total += w;
        unsigned r = rng_.below(total);
        int a = 0;
        while (r >= weight_[a]) r -= weight_[a++];
        return Action(a);
    }

    // One step of the program, the caller or the host. True where it was a flush.
    bool random_step() {
        int chip = int(rng_.below(2));
        ScriptedLine* lines[2] = {&machine_line_[chip], &model_line_[chip]};
        switch (random_action()) {
            case act_read: {
                static constexpr int offsets[] = {1, 2, 2, 2, 3, 4, 5, 5, 5, 6, 6, 7};
                int offset = rng_.chance(rbr_percent_) ? 0 : offsets[rng_.below(sizeof offsets / sizeof offsets[0])];
                read(chip, offset, random_path());
                break;
            }
            case act_write: {
                static constexpr int offsets[] = {0, 0, 0, 1, 1, 1, 2, 3, 3, 4, 4, 5, 6, 7};
                int offset = offsets[rng_.below(sizeof offsets / sizeof offsets[0])];
                write(chip, offset, register_value(offset), random_path());
                break;
            }
            case act_arrive: {
                std::string bytes;
                for (unsigned n = rng_.chance(70) ? 1 : 2 + rng_.below(2); n > 0; --n) bytes += char(rng_.byte());
                std::string shown;
                for (char b : bytes) shown += " " + hex(uint8_t(b));
                if (host_like_) {
                    note(std::string(com(chip)) + " host gets caller bytes" + shown);
                    for (ScriptedLine* l : lines) l->news.bytes += bytes;
                } else {
                    note(std::string(com(chip)) + " caller bytes" + shown);
                    for (ScriptedLine* l : lines)
                        for (char b : bytes) l->input.push_back(uint8_t(b));
                    look(chip, false);
                }
                break;
            }
            case act_modem: {
                bool carrier = rng_.chance(50);
                bool on = rng_.chance(60);
                note(std::string(com(chip)) + (host_like_ ? " host: " : " ") + (carrier ? "carrier " : "CTS ") +
                     (on ? "on" : "off"));
                for (ScriptedLine* l : lines) {
                    if (host_like_) {
                        (carrier ? l->news.carrier : l->news.cts) = on;
                    } else {
                        (carrier ? l->carrier_on : l->cts_on) = on;
                    }
                }
                break;
            }
            case act_room: {
                static constexpr size_t rooms[] = {0, 0, 1, 2, 3, 8, plenty, plenty};
                size_t room = rooms[rng_.below(8)];
                note(std::string(com(chip)) + (host_like_ ? " host: room " : " room ") + room_text(room));
                for (ScriptedLine* l : lines) {
                    if (host_like_) {
                        l->news.room = long(room);
                    } else {
                        l->room = room;
                    }
                }
                if (!host_like_) look(chip, true);
                break;
            }
            case act_hangup: {
                bool raised = !model_.hangup;
                note(raised ? "hang-up signal" : "hang-up flag lowered");
                pc::test::set_hangup_signalled(raised);
                model_.hangup = raised;
                break;
            }
            case act_refresh: refresh(chip); break;
            case act_poll: poll_lines(); break;
            case act_flush: flush_lines(); return true;
            case act_slice: time_slice(); break;
            case act_flag:
                if (how_ == Handling::none) {
                    read(chip, 2, random_path());  // delivery stays off: an IIR read in place
                } else if (model_.interrupt_flag && rng_.chance(40)) {
                    note("CLI");
                    pc::disable_interrupts();
                    model_.disable_interrupts();
                } else if (!model_.interrupt_flag) {
                    note("STI");
                    pc::enable_interrupts();
                    model_.enable_interrupts();
                } else {
                    read(chip, 2, random_path());
                }
                break;
            case act_mask: {
                static constexpr uint8_t masks[] = {0xE7, 0xE7, 0xEF, 0xF7, 0xFF, 0x00};
                uint8_t mask = rng_.chance(90) ? masks[rng_.below(6)] : rng_.byte();
                note("8259 mask " + hex(mask));
                pc::port_out(0x21, mask);
                model_.out(0x21, mask);
                break;
            }
            case act_eoi: {
                static constexpr uint8_t eois[] = {0x20, 0x20, 0x63, 0x64};
                uint8_t eoi = rng_.chance(90) ? eois[rng_.below(4)] : uint8_t(0x60 | rng_.below(8));
                note("EOI " + hex(eoi));
                pc::port_out(0x20, eoi);
                model_.out(0x20, eoi);
                break;
            }
            case act_send: bios_send(chip, rng_.byte()); break;
            case act_pic_init: {
                // The 8259 initialised again, as a program may: ICW1, then ICW2 (base 08h), ICW3
                // unless single, ICW4 where asked for, each a port write of its own, then the mask.
                // Some steps stop short: the words still due are the next mask writes' (and the
                // state between is compared too).
                static constexpr uint8_t icw1s[] = {0x13, 0x11, 0x12, 0x10};
                uint8_t icw1 = icw1s[rng_.below(4)];
                std::vector<uint8_t> words = {icw1, 0x08};
                if ((icw1 & 0x02) == 0) words.push_back(0x04);
                if (icw1 & 0x01) words.push_back(0x01);
                words.push_back(rng_.chance(80) ? 0xE7 : rng_.byte());
                if (rng_.chance(40)) words.resize(1 + rng_.below(unsigned(words.size() - 1)));
                note("8259 initialised: ICW1 " + hex(icw1) + ", " + std::to_string(words.size() - 1) +
                     " writes to 0x21 after it");
                for (size_t i = 0; i < words.size(); ++i) {
                    uint16_t port = i == 0 ? 0x20 : 0x21;
                    pc::port_out(port, words[i]);
                    model_.out(port, words[i]);
                }
                break;
            }
            case act_send_loop: {
                // A program sending by polling: CTS in MSR (or not), THRE in LSR, then THR.
                bool ask_cts = rng_.chance(50);
                for (unsigned n = 1 + rng_.below(8); n > 0 && failure_.empty(); --n) {
                    if (ask_cts) read(chip, 6, random_path());
                    read(chip, 5, random_path());
                    if (model_.uart[chip].thr_full) break;
                    write(chip, 0, rng_.byte(), random_path());
                    if (rng_.chance(30)) read(chip, 2, random_path());
                }
                break;
            }
            case act_receive_loop:
                // A program taking what has come: LSR, and RBR while data is ready.
                for (int n = 0; n < 8 && failure_.empty(); ++n) {
                    read(chip, 5, random_path());
                    if (!model_.uart[chip].data_ready) break;
                    read(chip, 0, random_path());
                }
                break;
            default: {
                int count = 1 + int(rng_.below(4));
                note(std::string("driver queues ") + std::to_string(count) + " bytes for " + com(chip));
                machine_side_.to_send[chip] += count;
                model_side_.to_send[chip] += count;
                break;
            }
        }
        return false;
    }

    // --- What must agree after every step ---

    void compare_state(bool flushed) {
        if (!failure_.empty()) return;
        pc::port_out(0x20, 0x0A);
        uint8_t irr = pc::port_in(0x20);
        pc::port_out(0x20, 0x0B);
        uint8_t isr = pc::port_in(0x20);
        uint8_t imr = pc::port_in(0x21);
        model_.out(0x20, 0x0A);
        uint8_t model_irr = model_.in(0x20);
        model_.out(0x20, 0x0B);
        uint8_t model_isr = model_.in(0x20);
        uint8_t model_imr = model_.in(0x21);
        expect_same("8259 IRR (the IRQ lines' requests)", irr, model_irr);
        expect_same("8259 ISR", isr, model_isr);
        expect_same("8259 IMR", imr, model_imr);

        const auto& a = machine_side_.deliveries;
        const auto& b = model_side_.deliveries;
        if (failure_.empty() && a != b) {
            size_t i = 0;
            while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
            failure_ = "interrupts delivered differ at delivery " + std::to_string(i + 1) + ": machine " +
                       (i < a.size() ? delivery_text(a[i]) : "none") + ", model " +
                       (i < b.size() ? delivery_text(b[i]) : "none") + " (machine " + std::to_string(a.size()) +
                       ", model " + std::to_string(b.size()) + " in all)";
        }

        for (int c = 0; c < 2 && failure_.empty(); ++c) {
            expect_same(std::string(com(c)) + " DTR as the line saw it", machine_line_[c].dtr_on,
                        model_line_[c].dtr_on);
            const auto& got = machine_line_[c].taken;
            const auto& want = model_line_[c].taken;
            size_t same = 0;
            while (same < got.size() && same < want.size() && got[same] == want[same]) ++same;
            bool bad = flushed ? got != want : same < got.size();
            if (failure_.empty() && bad) {
                size_t from = same > 8 ? same - 8 : 0;
                failure_ = std::string(com(c)) + " line traffic" + (flushed ? " after a flush" : "") +
                           " differs at item " + std::to_string(same) + " (machine has " +
                           std::to_string(got.size()) + ", model " + std::to_string(want.size()) +
                           "): machine ..." + taken_text(got, from, same + 8) + ", model ..." +
                           taken_text(want, from, same + 8);
            }
        }
        if (failure_.empty() && model_.unlooked_changes != 0)
            failure_ = "the script changed a line without the access that looks (a fault of this test)";
    }
};

void machine_irq4() { running->machine_interrupt(4); }
void machine_irq3() { running->machine_interrupt(3); }

// --- Seeds ---------------------------------------------------------------------------------------

std::string room_of(long room) { return room == long(plenty) ? "plenty" : std::to_string(room); }

long env_number(const char* name, long low, long high, long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < low || value > high) {
        ADD_FAILURE() << name << "=" << text << " is not a number from " << low << " to " << high;
        return fallback;
    }
    return value;
}

constexpr long steps_per_seed = 3000;
constexpr uint64_t fixed_seeds = 40;

// The fixed seeds, one seed (ACDOOR_ORACLE_SEED), or fresh seeds for ACDOOR_ORACLE_SECONDS; stops
// at the first seed that fails and reports it.
template <typename RunSeed>
void run_seeds(RunSeed run_seed) {
    long one = env_number("ACDOOR_ORACLE_SEED", 0, 0x7FFFFFFFL, -1);
    if (one >= 0) {
        run_seed(uint64_t(one));
        return;
    }
    long seconds = env_number("ACDOOR_ORACLE_SECONDS", 1, 3600, 0);
    if (seconds == 0) {
        for (uint64_t seed = 1; seed <= fixed_seeds; ++seed)
            if (!run_seed(seed)) return;
        return;
    }
    auto start = std::chrono::steady_clock::now();
    auto until = start + std::chrono::seconds(seconds);
    uint64_t first = 1000 + uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                         start.time_since_epoch()).count() % 1000000000);
    uint64_t seed = first;
    while (std::chrono::steady_clock::now() < until)
        if (!run_seed(seed++)) return;
    std::printf("uart oracle: seeds %llu to %llu agreed\n", (unsigned long long)first,
                (unsigned long long)(seed - 1));
}

void oracle_on(bool host_like, Looks looks = Looks::any) {
    machine_test::start_stepped_clock();
    pc::uart_attach();
    run_seeds([&](uint64_t seed) {
        Oracle oracle(seed, host_like, looks);
        if (oracle.run(steps_per_seed)) return true;
        ADD_FAILURE() << oracle.report();
        return false;
    });
}

// A host-like line whose writes take less than its write_room said. No model here: what the
// registers show while the chip holds bytes the line refused is the chip's own affair, but every
// byte written to THR while LSR showed it empty must reach the line, once and in order. A
// program writes whenever LSR lets it; the line's room and the polls, flushes and time slices
// come at random; in the end the line keeps its word and is given time to take the rest.
bool short_write_run(uint64_t seed) {
    Rng rng{seed}, shorts{seed ^ 0x5DEECE66Dull};
    ScriptedLine line[2];
    std::vector<int> written[2];
    std::deque<std::string> recent;
    long step = 0;
    auto report = [&](int c, const char* when) {
        const auto& got = line[c].taken;
        const auto& want = written[c];
        size_t same = 0;
        while (same < got.size() && same < want.size() && got[same] == want[same]) ++same;
        size_t from = same > 8 ? same - 8 : 0;
        std::string text = "seed " + std::to_string(seed) + ", step " + std::to_string(step) + " (" + when +
                           "): " + com(c) + "'s line took " + std::to_string(got.size()) + " items of the " +
                           std::to_string(want.size()) + " written (DTR changes among them), the same up to item " +
                           std::to_string(same) + ": line ..." + taken_text(got, from, same + 8) + ", written ..." +
                           taken_text(want, from, same + 8) + "\nlast steps:\n";
        for (const std::string& r : recent) text += "  " + r + "\n";
        text += "replay: ACDOOR_ORACLE_SEED=" + std::to_string(seed) + " with --gtest_filter for this test\n";
        ADD_FAILURE() << text;
        return false;
    };
    auto rooms = [&](bool honest) {
        for (int c = 0; c < 2; ++c) {
            static constexpr long choices[] = {0, 1, 3, 8, 40, long(plenty)};
            line[c].news.room = honest ? long(plenty) : choices[rng.below(6)];
            line[c].news_due = true;
        }
    };
    auto settle_news = [&] {
        for (auto& l : line) {
            l.news_due = false;
            l.news = HostNews{};
        }
    };

    pc::disable_interrupts();
    pc::uart_reset();
    for (int c = 0; c < 2; ++c) {
        line[c].host_like = true;
        line[c].short_writes = &shorts;
        line[c].room = rng.chance(50) ? plenty : rng.below(8);
        pc::uart_connect(c, line[c].serial());
        pc::port_out(uint16_t(pc::uart_base[c] + 3), 0x03);
        pc::port_out(uint16_t(pc::uart_base[c] + 1), 0x00);
        pc::port_out(uint16_t(pc::uart_base[c] + 4), 0x0B);
        written[c].push_back(dtr_on_mark);
    }
    bool ok = true;
    for (step = 1; step <= 1500 && ok; ++step) {
        int c = int(rng.below(2));
        uint16_t base = pc::uart_base[c];
        unsigned pick = rng.below(100);
        std::string desc;
        if (pick < 55) {
            if (pc::port_in(uint16_t(base + 5)) & 0x20) {
                uint8_t byte = uint8_t(written[c].size() * 7 + unsigned(c) * 3);
                pc::port_out(base, byte);
                written[c].push_back(byte);
                desc = std::string(com(c)) + " LSR shows THR empty, THR " + hex(byte);
            } else {
                desc = std::string(com(c)) + " LSR shows THR full";
            }
        } else if (pick < 65) {
            desc = "uart_flush_lines";
            pc::uart_flush_lines();
        } else if (pick < 75) {
            rooms(false);
            desc = "uart_poll_lines, rooms " + room_of(line[0].news.room) + " and " + room_of(line[1].news.room);
            pc::uart_poll_lines();
            settle_news();
        } else if (pick < 82) {
            rooms(false);
            desc = "time slice, rooms " + room_of(line[0].news.room) + " and " + room_of(line[1].news.room);
            pc::time_slice();
            settle_news();
        } else if (pick < 88) {
            desc = std::string(com(c)) + " MSR " + hex(pc::port_in(uint16_t(base + 6)));
        } else if (pick < 94) {
            desc = std::string("uart_refresh ") + com(c);
            pc::uart_refresh(c);
        } else {
            desc = std::string(com(c)) + " IIR " + hex(pc::port_in(uint16_t(base + 2)));
        }
        recent.push_back("#" + std::to_string(step) + " " + desc);
        if (recent.size() > 20) recent.pop_front();
        for (int k = 0; k < 2 && ok; ++k) {
            const auto& got = line[k].taken;
            if (got.size() > written[k].size() || !std::equal(got.begin(), got.end(), written[k].begin()))
                ok = report(k, "the line got what was not written, or out of order");
        }
    }
    if (ok) {
        // The line keeps its word from now on: whatever the chip kept must reach it.
        for (auto& l : line) l.short_writes = nullptr;
        for (int round = 0; round < 8; ++round) {
            rooms(true);
            pc::uart_poll_lines();
            settle_news();
            pc::uart_flush_lines();
            pc::time_slice();
            for (uint16_t base : pc::uart_base) pc::port_in(uint16_t(base + 5));
            pc::uart_flush_lines();
        }
        for (int c = 0; c < 2 && ok; ++c)
            if (line[c].taken != written[c]) ok = report(c, "at the end");
    }
    pc::uart_reset();
    pc::enable_interrupts();
    return ok;
}

TEST(UartOracle, PlainLinesOnBothPortsAgreeWithTheDataSheets) { oracle_on(false); }

TEST(UartOracle, HostLikeLinesOnBothPortsAgreeWithTheDataSheets) { oracle_on(true); }

// A plain line that had no room takes the held byte at the MSR read that follows: THR is empty
// and transmit-empty pending from then on, and so the IRQ line must show it.
TEST(UartOracle, AnMsrReadThatHandsTheHeldByteOverRaisesTheIrq) { oracle_on(false, Looks::msr_for_output); }

TEST(UartOracle, ALineThatTakesLessThanItsRoomLosesNoByte) {
    machine_test::start_stepped_clock();
    pc::uart_attach();
    run_seeds(short_write_run);
}

}  // namespace
