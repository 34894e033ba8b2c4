// The fault that stops a scan traced on several threads: of all the rows that
// failed, the one nearest the top, so that the report and the rows kept are
// those of one thread whatever the order the threads met their faults in.
#pragma once

#include <climits>
#include <exception>

namespace lumivex {

// Callers hold the lock that guards the scan's shared state.
class first_fault {
public:
    // In a catch block: keeps the exception being handled when row is above
    // every row kept so far.
    void record(int row)
    {
        if (row < row_) {
            row_ = row;
            fault_ = std::current_exception();
        }
    }
    // The row of the fault kept, or INT_MAX.
    int row() const { return row_; }
    bool any() const { return fault_ != nullptr; }
    [[noreturn]] void raise() const { std::rethrow_exception(fault_); }

private:
    int row_ = INT_MAX;
    std::exception_ptr fault_;
};

} // namespace lumivex
