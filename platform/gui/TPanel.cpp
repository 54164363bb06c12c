/*
 * Backs the panel with a styled-panel QFrame that paints its own background.
 */
#include "TPanel.h"

#include <QFrame>

TPanel::TPanel(TComponent* AOwner) : TControl(AOwner, new QFrame) {
  auto* frame = static_cast<QFrame*>(Widget());
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setAutoFillBackground(true);
}
