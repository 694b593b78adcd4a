#pragma once

// Scheduling priority of the calling thread and of the whole process, in four levels.
enum class PriorityLevel { Idle, BelowNormal, Normal, Highest };

// The nice value that stands for a level: 19, 10, 0 and -10.
int NiceOf(PriorityLevel level);

class PriorityControl {
  public:
    virtual ~PriorityControl() = default;
    virtual void SetThreadPriority(PriorityLevel level) = 0;
    virtual void SetProcessPriority(PriorityLevel level) = 0;
};

// setpriority on the calling thread, or on every thread of the process. A refusal (raising
// the priority needs a privilege) is passed over.
class SystemPriority final : public PriorityControl {
  public:
    void SetThreadPriority(PriorityLevel level) override;
    void SetProcessPriority(PriorityLevel level) override;
};
