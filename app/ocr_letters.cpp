// OCR mode: the drawing pads and the letter browser.
#include "axolon.h"

void TForm1::ImOCRLernDrawMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    // OCR handler: built next
}

void TForm1::ImOCRLernDrawMouseMove(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    // OCR handler: built next
}

void TForm1::ImOCRLernDrawMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    // OCR handler: built next
}

void TForm1::ImOCRTestDrawMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    // OCR handler: built next
}

void TForm1::ImOCRTestDrawMouseMove(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    // OCR handler: built next
}

void TForm1::ImOCRTestDrawMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    // OCR handler: built next
}

void TForm1::ButClearClick() {
    // OCR handler: built next
}

void TForm1::ButTestClearClick() {
    // OCR handler: built next
}

void TForm1::LetNrChange() {
    // OCR handler: built next
}

void TForm1::ButAddLetClick() {
    // OCR handler: built next
}

void TForm1::Button14Click() {
    // OCR handler: built next
}

void TForm1::drawletter(std::int32_t) {
    // OCR handler: built next
}
