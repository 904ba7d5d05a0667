// The screen on DOS: the console's cells are copied into the text screen's video memory
// (B800h, or B000h on a monochrome adapter), and the hardware cursor is placed where the
// console's is. The bell is the BIOS teletype's; pauses are counted in BIOS ticks.
#include "platform/host_terminal.h"

#include "hosts/dos/dos_services.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace wendlo {
namespace {

using dos::Registers;

constexpr uint16_t kColourText = 0xB800, kMonochromeText = 0xB000;
constexpr uint8_t kMonochromeMode = 7;

uint16_t TextSegment() {
  Registers r;
  r.eax = 0x0F00;  // the current video mode
  DosInterrupt(0x10, &r);
  return r.al() == kMonochromeMode ? kMonochromeText : kColourText;
}

// The background of the screen as the program found it: the colours under the cursor.
uint8_t StartBackground() {
  Registers r;
  r.eax = 0x0800;  // character and attribute at the cursor, page 0
  r.ebx = 0;
  DosInterrupt(0x10, &r);
  return static_cast<uint8_t>((r.ah() >> 4) & 0x07);
}

// What a monochrome adapter can show of a colour byte: bright, normal, nothing, or
// reverse. Its attributes 01h and 09h underline, which no colour means.
uint8_t MonochromeAttribute(uint8_t attr) {
  if ((attr & 0x70) != 0) return 0x70;
  if ((attr & 0x0F) == 0) return 0x00;
  return (attr & 0x08) != 0 ? 0x0F : 0x07;
}

class VideoTerminal : public Terminal {
 public:
  VideoTerminal(uint16_t segment, uint8_t background, bool instantPauses)
      : segment_(segment), background_(background), instantPauses_(instantPauses) {}

  // At most once a tick: the console changes many times a record.
  void Changed(const Console& console) override {
    if (held_) return;
    const uint32_t now = dos::Ticks();
    if (now != shownAt_) Show(console, now);
  }
  bool WouldShow(const Console&) const override { return !held_ && dos::Ticks() != shownAt_; }
  void BeforeClear(const Console&) override {}
  void Bell(const Console& console) override {
    Show(console, dos::Ticks());
    Registers r;
    r.eax = 0x0E07;  // the teletype's bell: it shows nothing and leaves the cursor
    r.ebx = 0;
    DosInterrupt(0x10, &r);
  }
  void Flush(const Console& console) override { Show(console, dos::Ticks()); }
  void Hold() override { held_ = true; }
  void Release() override { held_ = false; }
  void Pause(const Console& console, int milliseconds) override {
    Show(console, dos::Ticks());
    if (instantPauses_) return;
    const uint32_t start = dos::Ticks();
    const uint32_t wait = dos::TicksFor(milliseconds);
    while (dos::TicksSince(start) < wait) {
      dos::GiveTimeSlice();
      dos::PollBreak();
      if (InterruptPending()) return;
    }
  }
  void Finish(const Console& console) override { Show(console, dos::Ticks()); }
  // DOS has no terminal stop.
  void Suspend(const Console&) override {}
  void Resume(const Console&) override {}

 private:
  void Show(const Console& console, uint32_t now) {
    const bool monochrome = segment_ == kMonochromeText;
    const uint8_t background = console.backgroundSet ? 0 : background_;
    if (!monochrome && background == 0) {
      CopyFar(segment_, 0, CodeSegment(), dos::NearAddress(console.video.data()), kVideoBytes);
    } else {
      // Row by row through a row's room: the cells the program set no background for
      // get the screen's own, and a monochrome adapter what it can show.
      uint8_t row[kScreenColumns * 2];
      for (int offset = 0; offset < kVideoBytes; offset += static_cast<int>(sizeof row)) {
        for (size_t i = 0; i < sizeof row; i += 2) {
          row[i] = console.video[static_cast<size_t>(offset) + i];
          uint8_t attr = console.video[static_cast<size_t>(offset) + i + 1];
          if (!console.backgroundSet) attr = static_cast<uint8_t>((attr & 0x0F) | background << 4);
          row[i + 1] = monochrome ? MonochromeAttribute(attr) : attr;
        }
        CopyFar(segment_, static_cast<uint16_t>(offset), CodeSegment(), dos::NearAddress(row), sizeof row);
      }
    }
    Registers r;
    r.eax = 0x0200;  // the cursor, page 0
    r.ebx = 0;
    r.edx = static_cast<uint32_t>((console.row - 1) << 8 | (console.column - 1));
    DosInterrupt(0x10, &r);
    shownAt_ = now;
  }

  uint16_t segment_;
  uint8_t background_;
  bool instantPauses_;
  bool held_ = false;
  uint32_t shownAt_ = 0xFFFFFFFF;
};

}  // namespace

// DOS gives every program its five handles; none of them is ever written here.
int SecureStandardHandles() { return 0; }
void DetachStandardHandlesFrom(const char*, const char*) {}

void InstallInterruptHandlers() {
  dos::SetVectors();
  SetInterruptPoll([](InterruptPoint) { dos::PollBreak(); });
}

void WatchTerminalStops(Terminal&, Console&) {}

std::unique_ptr<Terminal> MakeHostTerminal(bool instantPauses) {
  return std::make_unique<VideoTerminal>(TextSegment(), StartBackground(), instantPauses);
}

void SetBinaryOutput() {}

void NoteRunEnded() {}

// On DOS the screen's report is the diagnostic: nothing goes through handles 1 and 2.
void WriteDiagnostic(const std::string&) {}

}  // namespace wendlo
