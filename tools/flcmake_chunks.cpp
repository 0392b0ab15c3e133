#include "tools/flcmake_chunks.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace flcmake {

namespace {

// How one kind of row packs its packets.  A packet is `header` bytes (the
// column skip where there is one, then the count) and its data: a literal
// stretch of n units costs n * unit bytes, a repeat one unit.
struct Coding {
    int unit;        // pixels per unit: 1 for the byte codings, 2 for words
    int header;      // bytes before a packet's data
    int literal_max; // units in one literal packet
    int repeat_max;  // units in one repeat packet
    bool skips;      // a packet may first pass over up to 255 unchanged pixels
};
// The format lets a literal of BYTE_RUN and a repeat of the deltas run to
// 128, a count byte of 0x80, which some readers get wrong (they take its
// size from the byte as a signed one): no packet here holds more than 127.
constexpr Coding BYTE_RUN_ROW{1, 1, 127, 127, false};
constexpr Coding DELTA_FLI_ROW{1, 2, 127, 127, true};
constexpr Coding DELTA_FLC_ROW{2, 2, 127, 127, true};
constexpr int MAX_SKIP = 255;
constexpr int NO_WAY = INT_MAX / 4;

struct Packet {
    int skip;
    int start; // column of the first pixel written
    int units;
    bool repeat;
};

// A queue of (position, cost) pairs whose front is the least cost among the
// positions still in the window; windows here only ever move right.
class WindowMin {
  public:
    void clear() {
        items_.clear();
        head_ = 0;
    }
    void push(int at, int cost) {
        while (items_.size() > head_ && items_.back().second >= cost) items_.pop_back();
        items_.emplace_back(at, cost);
    }
    void drop_before(int at) {
        while (head_ < items_.size() && items_[head_].first < at) ++head_;
    }
    bool empty() const { return head_ == items_.size(); }
    int at() const { return items_[head_].first; }
    int cost() const { return items_[head_].second; }

  private:
    std::vector<std::pair<int, int>> items_;
    size_t head_ = 0;
};

// Shortest packing of one row, [0, end) of `now`.  `before` (null for the
// whole-picture coding) says which pixels must be written: only those that
// differ; the others may be passed over or written with their own value.
//
// at[r]: least bytes that leave the columns before r right with no packet
// open; ready[q]: least bytes to stand at column q about to start a run,
// the skip to q already taken.  A run from q to r is a literal when its
// cost is header + (r - q) bytes, a repeat when the pixels q..r-1 repeat
// one unit.  Both minima over q are sliding windows, so a row costs time
// in proportion to its width.
class RowPlanner {
  public:
    // Returns the row's bytes (NO_WAY when no packing reaches the end) and
    // its packets in `out`.
    int plan(const uint8_t* now, const uint8_t* before, int end, const Coding& c, std::vector<Packet>& out) {
        reset(end);
        for (int r = 0; r <= end; ++r) {
            if (r > 0) note_column(now, before, r - 1, c.unit);
            if (r >= c.unit) end_runs_at(r, c);
            open_runs_at(r, c);
        }
        const int last = cheapest_end(end, c);
        if (at_[last] >= NO_WAY) {
            out.clear();
            return NO_WAY;
        }
        trace_back(last, c.unit, out);
        return at_[last];
    }

  private:
    void reset(int end) {
        at_.assign(size_t(end) + 1, NO_WAY);
        ready_.assign(size_t(end) + 1, NO_WAY);
        run_from_.assign(size_t(end) + 1, 0);
        run_repeat_.assign(size_t(end) + 1, 0);
        skip_from_.assign(size_t(end) + 1, 0);
        skip_window_.clear();
        for (int k = 0; k < 2; ++k) {
            literal_window_[k].clear();
            repeat_window_[k].clear();
        }
        at_[0] = 0;
        last_break_ = -1;
        quiet_start_ = 0;
    }

    // Column i joins the row: where the last repeat must have begun, and
    // whether a skip may still pass over it.
    void note_column(const uint8_t* now, const uint8_t* before, int i, int u) {
        if (i >= u && now[i] != now[i - u]) last_break_ = i;
        if (before == nullptr || before[i] != now[i]) {
            quiet_start_ = i + 1;
            skip_window_.clear();
        }
    }

    // The cheapest run that ends at column r: a literal from any start
    // within reach, or a repeat from a start after the last break.
    void end_runs_at(int r, const Coding& c) {
        const int u = c.unit;
        const int q = r - u;
        const int k = q % u;
        if (ready_[q] < NO_WAY) {
            literal_window_[k].push(q, ready_[q] - q);
            repeat_window_[k].push(q, ready_[q]);
        }
        WindowMin& lit = literal_window_[k];
        lit.drop_before(r - u * c.literal_max);
        if (!lit.empty() && c.header + r + lit.cost() < at_[r]) {
            at_[r] = c.header + r + lit.cost();
            run_from_[r] = lit.at();
            run_repeat_[r] = 0;
        }
        WindowMin& rep = repeat_window_[k];
        rep.drop_before(std::max(r - u * c.repeat_max, last_break_ - u + 1));
        if (!rep.empty() && c.header + u + rep.cost() < at_[r]) {
            at_[r] = c.header + u + rep.cost();
            run_from_[r] = rep.at();
            run_repeat_[r] = 1;
        }
    }

    // The cheapest way to stand at column r ready to start a run: from r
    // itself, or, where skips exist, from an earlier column with only
    // unchanged pixels (at most MAX_SKIP) between.
    void open_runs_at(int r, const Coding& c) {
        if (!c.skips) {
            ready_[r] = at_[r];
            skip_from_[r] = r;
            return;
        }
        if (at_[r] < NO_WAY) skip_window_.push(r, at_[r]);
        skip_window_.drop_before(std::max(r - MAX_SKIP, quiet_start_));
        if (!skip_window_.empty()) {
            ready_[r] = skip_window_.cost();
            skip_from_[r] = skip_window_.at();
        }
    }

    // the unchanged pixels at the end need no packet at all
    int cheapest_end(int end, const Coding& c) const {
        int last = end;
        if (c.skips)
            for (int p = quiet_start_; p <= end; ++p)
                if (at_[p] < at_[last]) last = p;
        return last;
    }

    void trace_back(int last, int u, std::vector<Packet>& out) const {
        out.clear();
        for (int r = last; r > 0;) {
            const int q = run_from_[r];
            const int p = skip_from_[q];
            out.push_back({q - p, q, (r - q) / u, run_repeat_[r] != 0});
            r = p;
        }
        for (size_t a = 0, b = out.size(); a + 1 < b; ++a, --b) std::swap(out[a], out[b - 1]);
    }

    std::vector<int> at_, ready_, run_from_, skip_from_;
    std::vector<uint8_t> run_repeat_;
    WindowMin skip_window_, literal_window_[2], repeat_window_[2];
    int last_break_ = -1;  // last column i with now[i] != now[i - unit]
    int quiet_start_ = 0; // the unchanged stretch that ends at the column reached begins here
};

void append_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

bool rows_differ(const uint8_t* a, const uint8_t* b, int width) { return std::memcmp(a, b, size_t(width)) != 0; }

// Byte packets of DELTA_FLI and BYTE_RUN: `repeat_sign` is the sign a count
// has when it repeats (BYTE_RUN +, DELTA_FLI -).
void put_byte_packets(std::vector<uint8_t>& out, const uint8_t* row, const std::vector<Packet>& packets, bool skips,
                      int repeat_sign) {
    for (const Packet& p : packets) {
        if (skips) out.push_back(uint8_t(p.skip));
        if (p.repeat) {
            out.push_back(uint8_t(int8_t(repeat_sign * p.units)));
            out.push_back(row[p.start]);
        } else {
            out.push_back(uint8_t(int8_t(-repeat_sign * p.units)));
            out.insert(out.end(), row + p.start, row + p.start + p.units);
        }
    }
}

} // namespace

std::vector<uint8_t> byte_run(const uint8_t* pixels, int width, int height) {
    RowPlanner planner;
    std::vector<Packet> packets;
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + size_t(y) * size_t(width);
        planner.plan(row, nullptr, width, BYTE_RUN_ROW, packets);
        // the count is read by nobody who decodes rows to their width
        out.push_back(uint8_t(packets.size() <= 255 ? packets.size() : 0));
        put_byte_packets(out, row, packets, false, +1);
    }
    return out;
}

size_t byte_run_lower_bound(int width, int height) {
    return size_t(height) * (1 + 2 * ((size_t(width) + 126) / 127));
}

std::optional<std::vector<uint8_t>> delta_fli(const uint8_t* before, const uint8_t* after, int width, int height) {
    const size_t w = size_t(width);
    int first = 0;
    while (first < height && !rows_differ(before + first * w, after + first * w, width)) ++first;
    std::vector<uint8_t> out;
    if (first == height) {
        append_u16(out, 0);
        append_u16(out, 0);
        return out;
    }
    int last = height - 1;
    while (!rows_differ(before + last * w, after + last * w, width)) --last;
    append_u16(out, uint16_t(first));
    append_u16(out, uint16_t(last - first + 1));
    RowPlanner planner;
    std::vector<Packet> packets;
    for (int y = first; y <= last; ++y) {
        const uint8_t* old_row = before + y * w;
        const uint8_t* row = after + y * w;
        planner.plan(row, old_row, width, DELTA_FLI_ROW, packets);
        if (packets.size() > 255) return std::nullopt;
        out.push_back(uint8_t(packets.size()));
        put_byte_packets(out, row, packets, true, -1);
    }
    return out;
}

std::optional<std::vector<uint8_t>> delta_flc(const uint8_t* before, const uint8_t* after, int width, int height) {
    const size_t w = size_t(width);
    std::vector<uint8_t> out;
    append_u16(out, 0);
    RowPlanner planner;
    std::vector<Packet> packets;
    unsigned lines = 0;
    int skipped = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* old_row = before + y * w;
        const uint8_t* row = after + y * w;
        if (!rows_differ(old_row, row, width)) {
            ++skipped;
            continue;
        }
        for (; skipped > 0; skipped -= std::min(skipped, 16384)) append_u16(out, uint16_t(-std::min(skipped, 16384)));
        // The format's last-pixel word for an odd width is put elsewhere by
        // some decoders, so the last column is reached by a run that starts
        // on an odd column.  A row that changes whole on an odd width has no
        // such run: the frame is then better a whole picture.
        if (planner.plan(row, old_row, width, DELTA_FLC_ROW, packets) >= NO_WAY) return std::nullopt;
        if (packets.size() > 16383) return std::nullopt;
        append_u16(out, uint16_t(packets.size()));
        for (const Packet& p : packets) {
            out.push_back(uint8_t(p.skip));
            if (p.repeat) {
                out.push_back(uint8_t(int8_t(-p.units)));
                out.push_back(row[p.start]);
                out.push_back(row[p.start + 1]);
            } else {
                out.push_back(uint8_t(p.units));
                out.insert(out.end(), row + p.start, row + p.start + 2 * p.units);
            }
        }
        ++lines;
    }
    out[0] = uint8_t(lines);
    out[1] = uint8_t(lines >> 8);
    return out;
}

std::vector<uint8_t> palette_changes(const uint8_t* before, const uint8_t* after) {
    auto changed = [&](int i) { return before == nullptr || std::memcmp(before + 3 * i, after + 3 * i, 3) != 0; };
    std::vector<uint8_t> body;
    uint16_t packets = 0;
    int index = 0;
    for (int i = 0; i < 256;) {
        if (!changed(i)) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 256 && changed(j)) ++j;
        // no count byte of 0x80 here either: 128 entries go as 127 and 1
        for (int from = i; from < j;) {
            const int to = j - from == 128 ? from + 127 : j;
            body.push_back(uint8_t(from == i ? i - index : 0));
            body.push_back(uint8_t(to - from)); // 256 entries are written as 0
            body.insert(body.end(), after + 3 * from, after + 3 * to);
            ++packets;
            from = to;
        }
        index = i = j;
    }
    if (packets == 0) return {};
    std::vector<uint8_t> out;
    append_u16(out, packets);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace flcmake
