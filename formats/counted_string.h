// The counted string: a length byte and room for N characters (1..255), as PCBoard's tools and the
// door's own files keep texts. Assigning a longer text keeps its first N characters without notice.
// Trivially copyable, so records and images can hold it.
#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>

template <int N>
struct counted_string {
    static_assert(N >= 1 && N <= 255, "a counted string holds 1 to 255 characters");
    static constexpr int capacity = N;

    uint8_t length = 0;  // characters in use, 0..N
    char text[N] = {};   // only the first `length` carry meaning

    counted_string() = default;
    counted_string(std::string_view s) { assign(s); }  // NOLINT: texts convert as in Pascal
    counted_string(const char* s) { assign(std::string_view(s)); }
    template <int M>
    counted_string(const counted_string<M>& other) {  // NOLINT
        assign(other.view());
    }

    void assign(std::string_view s) {
        length = uint8_t(s.size() > size_t(N) ? N : s.size());
        if (length) std::memmove(text, s.data(), length);  // s may be a piece of this text
    }
    counted_string& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    counted_string& operator=(const char* s) {
        assign(std::string_view(s));
        return *this;
    }
    template <int M>
    counted_string& operator=(const counted_string<M>& other) {
        assign(other.view());
        return *this;
    }

    // Appends what fits; the rest is cut.
    void append(std::string_view s) {
        size_t room = size_t(N) - length;
        size_t n = s.size() < room ? s.size() : room;
        if (n) std::memmove(text + length, s.data(), n);
        length = uint8_t(length + n);
    }
    void append(char c) {
        if (length < N) text[length++] = c;
    }
    counted_string& operator+=(std::string_view s) {
        append(s);
        return *this;
    }
    counted_string& operator+=(char c) {
        append(c);
        return *this;
    }

    std::string_view view() const { return std::string_view(text, length); }
    operator std::string_view() const { return view(); }  // NOLINT
    int size() const { return length; }
    bool empty() const { return length == 0; }
    void clear() { length = 0; }
    char& operator[](int i) { return text[i]; }
    char operator[](int i) const { return text[i]; }
    // Character at 1-based position `pos` as Pascal numbers them, or 0 past the end.
    char at(int pos) const { return pos >= 1 && pos <= length ? text[pos - 1] : '\0'; }

    friend bool operator==(const counted_string& a, std::string_view b) { return a.view() == b; }
    template <int M>
    friend bool operator==(const counted_string& a, const counted_string<M>& b) {
        return a.view() == b.view();
    }
};
