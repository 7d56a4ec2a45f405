/*
 * Each wait handed out also sets up the next.
 */
#include "base/backoff.h"

unsigned CBackoff::Next()
{
    const unsigned longest = longestMs_ < firstMs_ ? firstMs_ : longestMs_;
    const unsigned wait = nextMs_ ? nextMs_ : firstMs_;
    // Comparing with half the cap keeps the doubling from overflowing; 1000 and 5000 give 1000,
    // 2000, 4000, 5000.
    nextMs_ = wait > longest / 2 ? longest : wait * 2;
    return wait;
}

void CBackoff::SetWaits(unsigned firstMs, unsigned longestMs)
{
    firstMs_ = firstMs;
    longestMs_ = longestMs;
    Reset();
}
