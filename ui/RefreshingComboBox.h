// A drop-down list that lets its owner refresh the entries each time it opens, so that
// a device plugged in since the last look shows up.
#pragma once

#include <QComboBox>

#include <functional>

namespace voxtrail {

class RefreshingComboBox : public QComboBox {
public:
    RefreshingComboBox(QWidget* parent, std::function<void()> beforeOpening)
        : QComboBox(parent), m_beforeOpening(std::move(beforeOpening)) {}

    void showPopup() override {
        if (m_beforeOpening) m_beforeOpening();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_beforeOpening;
};

}  // namespace voxtrail
