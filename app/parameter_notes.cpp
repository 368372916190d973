// Learning parameters that are taken as typed although a run cannot work with them: the
// status line says what follows, so a network that unlearns does not look like a fault.
#include "axolon.h"

#include "platform/localenum.h"

QString parameterWarning(double eta, double momentum, double noiseTyped) {
    QStringList said;
    if (eta < 0)
        said << QStringLiteral("learning rate ") + qm::formatGeneral(eta) +
                    QStringLiteral(" is negative: the network will unlearn");
    // A change then never fades: each step adds all of the last one again.
    if (momentum >= 1)
        said << QStringLiteral("momentum ") + qm::formatGeneral(momentum) +
                    QStringLiteral(" is 1 or more: the changes never die down");
    if (noiseTyped > 1)
        said << QStringLiteral("noise ") + qm::formatGeneral(noiseTyped) +
                    QStringLiteral(" is above 1: the error is measured with 1");
    return said.join(QStringLiteral("; "));
}

void TForm1::noteParameters(double noiseTyped) {
    statusValues_ = CurrentNet ? parameterWarning(CurrentNet->Eta, CurrentNet->Momentum, noiseTyped) : QString();
    updateStatusLine();
}
