#pragma once

#include <cstddef>

// MD5 (RFC 1321) of size bytes, computed here so that a digest never depends on
// which cryptography providers a machine has.
void Md5(const void* data, size_t size, unsigned char digest[16]);
