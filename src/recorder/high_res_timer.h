// The performance counter's rate, read once when a recorder is made.
#pragma once

#include <cstdint>

class CHighResTimer {
  public:
    CHighResTimer();
    virtual ~CHighResTimer();

    int64_t Frequency() const { return m_frequency; }

  private:
    int64_t m_frequency = 0;
};
