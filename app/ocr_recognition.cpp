// OCR mode: preparing and adding letters, recognition, and the letter file.
#include "axolon.h"

void TForm1::ButAnalyseClick() {
    // OCR handler: built next
}

void TForm1::ButSavLetClick() {
    // OCR handler: built next
}

void TForm1::ButOpeLetClick() {
    // OCR handler: built next
}

void TForm1::Button16Click() {
    // OCR handler: built next
}

void TForm1::AusQuelleClick() {
    // OCR handler: built next
}

void TForm1::show_ocr_result() {
    // OCR handler: built next
}
