// The logo and the turning wheel a window shows while its first page loads.
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"

#include "app/animation/kantrel_movie.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

// Builds the logo, wheel and layout on the first call only and merely shows them on later ones, so
// repeated calls never stack a second layout on the view; without a view it does nothing.
void JsObject::SLOT_runWaitAnimation()
{
    if (!d->webView)
        return;
    if (d->logoLabel && d->waitingLabel) {
        d->logoLabel->show();
        d->waitingLabel->show();
    } else {
        auto* layout = new QVBoxLayout(d->webView);
        layout->setContentsMargins(0, 0, 0, 0);

        d->logoLabel = new QLabel(d->webView);
        d->logoLabel->setPixmap(QPixmap(QStringLiteral(":/resources/img/ravosync.png")));
        d->logoLabel->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        // The logo fills the upper part, bottom-aligned: a 720-pixel-high view gives 720 / 1.8 =
        // 400 pixels, with the wheel's 80-pixel row below it.
        d->logoLabel->setFixedSize(d->webView->width(), int(d->webView->height() / 1.8));

        d->waitingLabel = new QLabel(d->webView);
        d->waitingLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        d->waitingLabel->setFixedSize(d->webView->width(), 80);

        d->waitingMovie =
            new KantrelMovie(QStringLiteral(":/resources/img/waiting/waiting.png"), d->webView);
        // Each frame change reaches SLOT_changeFrame; the current pixmap is set at once so the
        // label is not blank until the first change.
        connect(d->waitingMovie, SIGNAL(SIGNAL_frameChanged(int)), this,
                SLOT(SLOT_changeFrame(int)));
        d->waitingLabel->setPixmap(d->waitingMovie->currentPixmap());

        layout->addWidget(d->logoLabel);
        layout->addWidget(d->waitingLabel);
    }
    d->waitingMovie->SLOT_startAnimation();
}

// The frame number is ignored: the movie's current pixmap is copied, and nothing happens before
// both exist.
void JsObject::SLOT_changeFrame(int)
{
    if (d->waitingLabel && d->waitingMovie)
        d->waitingLabel->setPixmap(d->waitingMovie->currentPixmap());
}

// Stops and hides without deleting, so a later run shows the same widgets; before any run it does
// nothing.
void JsObject::SLOT_stopWaitingAnim()
{
    if (d->waitingMovie)
        d->waitingMovie->SLOT_stopAnimation();
    if (d->waitingLabel)
        d->waitingLabel->hide();
    if (d->logoLabel)
        d->logoLabel->hide();
}
