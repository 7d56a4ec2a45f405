#pragma once

#include <gtest/gtest.h>

#include "skin/skin_image.h"

// Whether two pictures hold the same pixels, depth, alpha flag and colours.
::testing::AssertionResult SamePicture(const CSkinImage& a, const CSkinImage& b);
