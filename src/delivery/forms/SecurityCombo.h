#pragma once

class QComboBox;
class QWidget;

// A "Connection security" choice: None, STARTTLS (STLS for POP3) or
// SSL/TLS, each item saying the port it uses when the server names none.
// The item index is the kSecurity... value (delivery/Net.h).
QComboBox* NewSecurityCombo(QWidget* parent, bool pop, const char* objectName);
// Selects `security` (an unknown value selects None).
void SetSecurityChoice(QComboBox* combo, int security);
int SecurityChoice(const QComboBox* combo);
