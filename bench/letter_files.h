#pragma once
// Letter files for benchmarks that open one: a hundred letters of one drawing.
#include "ocr/glyph.h"
#include "ocr/letterfile.h"
#include "ocr/letterset.h"
#include "platform/canvas.h"

#include <QString>

// A small peak in the upper left of the pad, so the box is squared and the zoom enlarges.
inline qm::Canvas peakPad() {
    qm::Canvas pad(64, 64, qm::clBlack);
    pad.setPenColor(qm::clRed);
    pad.setPenWidth(6);
    pad.moveTo(6, 40);
    pad.lineTo(18, 6);
    pad.lineTo(30, 40);
    return pad;
}

// 100 letters, A to Z in turn, each the prepared picture of pad, written to path.
inline void writeHundredLetters(const QString& path, const qm::Canvas& pad) {
    CLetterSet set(100);
    qm::Canvas prepared(64, 64, qm::clBlack);
    glyph::prepare(pad, prepared);
    for (std::int32_t k = 0; k < set.Count; ++k) {
        CLetter& l = set.GetLetter(k);
        l.Character = static_cast<std::uint8_t>('A' + k % 26);
        glyph::storePixels(prepared, l);
    }
    writeLetterFile(path, set);
}
