/*
 * Builds the three-item connection security list and converts between item index and security
 * value, passing both directions through ClampSecurity; each item text ends with the port that
 * PopDefaultPort or SmtpDefaultPort gives for that security.
 */
#include "delivery/forms/SecurityCombo.h"

#include <QComboBox>

#include "delivery/Net.h"

QComboBox* NewSecurityCombo(QWidget* parent, bool pop, const char* objectName) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(objectName));
    auto port = [&](int security) {
        return QStringLiteral(" (port %1)").arg(pop ? PopDefaultPort(security) : SmtpDefaultPort(security));
    };
    combo->addItem(QStringLiteral("None") + port(kSecurityNone));
    combo->addItem((pop ? QStringLiteral("STLS") : QStringLiteral("STARTTLS")) + port(kSecurityStartTls));
    combo->addItem(QStringLiteral("SSL/TLS") + port(kSecurityTls));
    return combo;
}

void SetSecurityChoice(QComboBox* combo, int security) { combo->setCurrentIndex(ClampSecurity(security)); }

int SecurityChoice(const QComboBox* combo) { return ClampSecurity(combo->currentIndex()); }
