// What shows the console to the operator, rings its bell and waits out its pauses.
#pragma once

namespace wendlo {

struct Console;

class Terminal {
 public:
  virtual ~Terminal() = default;
  // The console's cells or cursor have changed.
  virtual void Changed(const Console& console) = 0;
  // Would a change be shown now, if one were made? When not, Changed would show
  // nothing, and the program may put off painting that a later change covers.
  virtual bool WouldShow(const Console& console) const = 0;
  // The screen is about to be cleared.
  virtual void BeforeClear(const Console& console) = 0;
  virtual void Bell(const Console& console) = 0;
  // Bring the operator's view up to date now: the program is about to wait.
  virtual void Flush(const Console& console) = 0;
  // From Hold to Release nothing is written to the operator's terminal (a record is
  // locked meanwhile, and a stopped terminal must not keep it locked); changes wait.
  // Meanwhile Changed would show nothing, and the console does not call it.
  // After Release, the console tells of a change (Changed) to show what waited.
  virtual void Hold() = 0;
  virtual void Release() = 0;
  virtual void Pause(const Console& console, int milliseconds) = 0;
  // The run has ended: show the last screen and leave the operator's terminal usable.
  virtual void Finish(const Console& console) = 0;
  // The run is about to be suspended at the operator's request (Ctrl-Z): leave the
  // terminal as at the end of a run, its cursor under the program's screen.
  virtual void Suspend(const Console& console) = 0;
  // The suspended run goes on: the terminal may show anything meanwhile, so the whole
  // screen is shown anew.
  virtual void Resume(const Console& console) = 0;
};

}  // namespace wendlo
