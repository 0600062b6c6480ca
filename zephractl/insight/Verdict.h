#pragma once

// A figure judged against its thresholds.
enum class Verdict { unknown, low, normal, high };
