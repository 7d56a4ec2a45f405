#pragma once

// The waits between automatic tries of something that failed: the first wait,
// doubled after each try up to the longest, and the first again after a reset.
class CBackoff {
public:
    CBackoff(unsigned firstMs, unsigned longestMs) : firstMs_(firstMs), longestMs_(longestMs) {}

    // The wait before the next try; each call moves one step along.
    unsigned Next();
    // After a success, or a try the user asked for: the next wait is the first.
    void Reset() { nextMs_ = 0; }
    void SetWaits(unsigned firstMs, unsigned longestMs);

private:
    unsigned firstMs_, longestMs_;
    unsigned nextMs_ = 0;  // 0: the first
};
