// The text of an NFC card frame (the reader's own 0x70 0xF2 frame with a card id or block data), as the NFC
// page shows it. Pure code, no Qt, no I/O; texts are UTF-8, device bytes taken as Latin-1.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "readerlink/types.h"

// "year-month-day hour:minute:second" in local time; the day has no leading zero ("2024-03-7 09:05:01").
std::string FormatNow(std::chrono::system_clock::time_point t);

// The card-type line: "cardType：0400  Mifare One(S50)\n", "cardType：1234 unknow type\n" for a type the
// table does not know.
std::string NfcCardTypeLine(std::uint16_t cardType);

struct NfcCardText {
  enum class Outcome {
    Card,       // text holds the five lines
    NotCard,    // no 0xF2 at byte 3 or no '0'/'1' at byte 4: the frame is only counted
    Malformed,  // a card frame whose count or length fields do not fit its bytes
  };
  Outcome outcome = Outcome::NotCard;
  bool blockData = false;  // '1': block data, '0': card id
  std::string text;
};

// The text of one frame. hexId/hexBlock are the page's output choices for card ids and block data, read once
// for the frame; now is FormatNow's text of the time it arrived.
NfcCardText FormatNfcCardFrame(readerlink::ConstByteSpan frame, bool hexId, bool hexBlock,
                               const std::string& now);
