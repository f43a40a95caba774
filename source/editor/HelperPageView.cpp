/*
 * Shows a page through a shared helper link on Linux and BSD. The view registers with the link as
 * a client, and its Surface component reports movement, visibility, peer and scale changes, each
 * of which calls sync. sync turns the surface's place in its native window into open, place, show
 * and hide messages, and sends only what differs from the values it last sent. Messages from the
 * helper come back through received, which serves resource requests from the setup's provider and
 * hands page events to the setup's callbacks. A gone or a failure becomes the unavailable text
 * that the surface paints.
 */
#include "HelperPageView.h"

#if JUCE_LINUX || JUCE_BSD

#include "../DiagnosticLine.h"
#include "HelperLink.h"

namespace tb
{
ViewPlace placeOf (const juce::Component& surface, juce::ComponentPeer& peer)
{
    // The surface's bounds are mapped into the peer component's space, which takes in every
    // transform above the surface, then multiplied by the platform scale to give native pixels.
    // For example, a 1024-wide surface under a 1.5 transform in a peer of scale 2.0 gives an area
    // 3072 wide and a scale of 3.0. A surface of zero width gives a scale of 1 instead of dividing
    // by zero.
    const auto logical = peer.getComponent().getLocalArea (&surface, surface.getLocalBounds().toFloat());
    const auto physical = logical * static_cast<float> (peer.getPlatformScaleFactor());
    const auto scale = surface.getWidth() > 0 ? static_cast<double> (physical.getWidth()) / surface.getWidth() : 1.0;
    // Rounding outward means a fractional edge never loses a pixel.
    return {physical.getSmallestIntegerContainer(), scale};
}

namespace
{
    std::string number (juce::int64 v)
    {
        return std::to_string (v);
    }

    // The stderr line of a failure, once for an opening of the window: its page and its splash
    // each find out, and each view of a link that failed hears of it.
    void reportOnce (const juce::String& line)
    {
        // These statics are shared by every view in the process. The same line within 5000 ms of
        // the last one is dropped, and any different line is written at once.
        static juce::String last;
        static juce::uint32 lastMs = 0;
        const auto now = juce::Time::getMillisecondCounter();

        if (line == last && now - lastMs < 5000)
            return;

        last = line;
        lastMs = now;
        writeDiagnosticLine (line);
    }

    class HelperPageView final : public PageView,
                                 private HelperLink::Client
    {
    public:
        HelperPageView (Setup s, std::shared_ptr<HelperLink> l)
            : setup (std::move (s))
            , surface (*this)
            , link (std::move (l))
        {
            // A link that has already failed gets no view: viewId stays 0, so sync, the destructor
            // and the close in failed all skip it, and the surface paints the reason.
            if (link->failure().has_value())
            {
                failed (*link->failure());
                return;
            }

            viewId = link->addView (*this);
            // The view opens here only if the surface already has a peer; otherwise the Surface's
            // callbacks bring the first sync that has one.
            sync();
        }

        ~HelperPageView() override
        {
            if (viewId > 0)
                link->removeView (viewId);
        }

        juce::Component& component() override { return surface; }

        void goToPage() override
        {
            // The wish is kept so that a load asked for before the view is open follows the open
            // in sync. It is also sent again when a view whose window went is opened anew.
            pageWanted = true;
            if (opened)
                sendToView (wire::Type::load);
        }

        void evaluate (const juce::String& script) override
        {
            // A script that comes before the view is open is dropped, not queued.
            if (opened)
                sendToView (wire::Type::evaluate, {script.toStdString()});
        }

        juce::StringArray lines() const
        {
            // Once a failure is recorded this gives two lines, the heading first and the detail
            // second.
            if (! unavailable.has_value())
                return {};
            return {unavailable->first, unavailable->second};
        }

    private:
        // The placeholder in the plug-in's window: it draws the ground, or the reason there is no
        // page, and tells the helper where its window goes whenever it moves, shows or hides.
        class Surface final : public juce::Component,
                              private juce::ComponentMovementWatcher,
                              private juce::ComponentPeer::ScaleFactorListener
        {
        public:
            explicit Surface (HelperPageView& o)
                : ComponentMovementWatcher (this)
                , owner (o)
            {
                // The surface is opaque because paint fills the whole area with the ground.
                setOpaque (true);
            }

            // The scale listener is taken off the peer before the surface goes.
            ~Surface() override { watchScaleOf (nullptr); }

            void paint (juce::Graphics& g) override
            {
                g.fillAll (owner.setup.ground);

                if (owner.unavailable.has_value())
                {
                    const auto text = *owner.unavailable;
                    // The text sits in a band 64 pixels high and 40 pixels in from each side, with
                    // the heading in its top 32 pixels and the detail below it.
                    auto area = getLocalBounds().withSizeKeepingCentre (getWidth() - 80, 64);
                    g.setColour (juce::Colour (0xffe4e4e4u));
                    g.setFont (juce::FontOptions (18.0f, juce::Font::bold));
                    g.drawText (text.first, area.removeFromTop (32), juce::Justification::centred);
                    g.setColour (juce::Colour (0xff888888u));
                    g.setFont (juce::FontOptions (15.0f));
                    g.drawText (text.second, area, juce::Justification::centred);
                }
            }

        private:
            // Every change that the watcher or the component reports goes to sync, which works out
            // for itself what the helper needs to hear.
            void componentMovedOrResized (bool, bool) override { owner.sync(); }
            void componentVisibilityChanged() override { owner.sync(); }
            void visibilityChanged() override { owner.sync(); }
            void parentHierarchyChanged() override { owner.sync(); }

            void componentPeerChanged() override
            {
                // A new peer means another native window and perhaps another scale, so listening
                // moves to it before the sync that places the view there.
                watchScaleOf (getPeer());
                owner.sync();
            }

            // A host's scale reaches the editor as a transform, which moves and sizes nothing in
            // the watcher's eyes: every call is passed on, and sync sends only what changed.
            void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override
            {
                // The base class's handling is kept. sync may then run twice for one change, and
                // the second run finds nothing new to send.
                ComponentMovementWatcher::componentMovedOrResized (c, wasMoved, wasResized);
                owner.sync();
            }

            // The window moved to a screen of another scale.
            void nativeScaleFactorChanged (double) override { owner.sync(); }

            void watchScaleOf (juce::ComponentPeer* peer)
            {
                // The old peer is checked with isValidPeer first, because it may already have been
                // destroyed along with its window.
                if (watchedPeer != nullptr && juce::ComponentPeer::isValidPeer (watchedPeer))
                    watchedPeer->removeScaleFactorListener (this);
                watchedPeer = peer;
                if (watchedPeer != nullptr)
                    watchedPeer->addScaleFactorListener (this);
            }

            HelperPageView& owner;
            juce::ComponentPeer* watchedPeer = nullptr;
        };

        void sendToView (wire::Type type, std::vector<std::string> fields = {})
        {
            // The view id goes first in every message, as the wire format asks of messages from
            // the plug-in to the helper.
            fields.insert (fields.begin(), number (viewId));
            link->send ({type, std::move (fields)});
        }

        // Tells the helper what changed of the window the view sits in: the first time the
        // surface is in one, the view is made there.
        void sync()
        {
            // Nothing is sent without a view id, or after a failure.
            if (viewId <= 0 || unavailable.has_value())
                return;

            auto* peer = surface.getPeer();
            // A surface with no peer counts as hidden.
            const bool showing = peer != nullptr && surface.isShowing();

            if (peer != nullptr)
            {
                // The peer's native handle, taken as an integer, is the parent window that the
                // helper places its view in.
                const auto parent = static_cast<juce::int64> (reinterpret_cast<std::uintptr_t> (peer->getNativeHandle()));
                const auto place = placeOf (surface, *peer);
                // The scale is compared as the text that goes on the wire, so 1.49996 and 1.5 both
                // become 1.5000 and a change that small sends no place.
                const auto scale = wire::scaleText (place.scale);
                const auto& area = place.area;

                if (! opened)
                {
                    // open carries the full geometry and the ground colour. shown is reset so that
                    // the check below sends show for a newly opened view whenever the surface is
                    // showing.
                    sendToView (wire::Type::open, {number (parent), number (area.getX()), number (area.getY()), number (area.getWidth()), number (area.getHeight()), setup.ground.toDisplayString (false).toStdString(), scale});
                    opened = true;
                    shown = false;
                    placedParent = parent;
                    placedArea = area;
                    placedScale = scale;

                    if (pageWanted)
                        sendToView (wire::Type::load);
                }
                else if (parent != placedParent || area != placedArea || scale != placedScale)
                {
                    sendToView (wire::Type::place, {number (parent), number (area.getX()), number (area.getY()), number (area.getWidth()), number (area.getHeight()), scale});
                    placedParent = parent;
                    placedArea = area;
                    placedScale = scale;
                }
            }

            // show and hide go only once the view is open, and only when the showing state differs
            // from the one last sent.
            if (opened && showing != shown)
            {
                shown = showing;
                sendToView (shown ? wire::Type::show : wire::Type::hide);
            }
        }

        void received (const wire::Message& m) override
        {
            switch (m.type)
            {
                case wire::Type::request:
                    // Messages with fewer fields than expected are ignored. fields[0], the view
                    // id, is not read here.
                    if (m.fields.size() >= 3)
                        serve (m.fields[1], m.fields[2]);
                    break;

                case wire::Type::event:
                    if (m.fields.size() >= 2)
                        dispatch (m.fields[1]);
                    break;

                case wire::Type::loaded:
                    // onPageLoaded runs only for a URI under the page root; any other loaded URI
                    // does nothing.
                    if (m.fields.size() >= 2 && wire::isUnderPageRoot (m.fields[1]) && setup.onPageLoaded != nullptr)
                        setup.onPageLoaded();
                    break;

                case wire::Type::gone:
                    // A view whose window went is made again once the surface is in one.
                    if (m.fields.size() >= 2 && m.fields[1] == wire::goneBecause::window)
                        opened = false;
                    else
                        failed ({HelperFailure::Kind::ended, "the page's web process " + (m.fields.size() >= 2 ? m.fields[1] : std::string ("ended"))});
                    break;

                default:
                    break;
            }
        }

        void serve (const std::string& requestId, const std::string& path)
        {
            // A missing provider, or a provider that returns nothing, answers with an empty mime
            // type and empty bytes, which the wire format reads as not found. A page found without
            // a mime type goes as application/octet-stream.
            auto page = setup.provider != nullptr ? setup.provider (juce::String::fromUTF8 (path.c_str())) : std::nullopt;
            std::string bytes, mime;

            if (page.has_value())
            {
                bytes.assign (reinterpret_cast<const char*> (page->data.data()), page->data.size());
                mime = page->mimeType.isNotEmpty() ? page->mimeType.toStdString() : "application/octet-stream";
            }

            // Every request gets an answer, found or not, so the helper is never left waiting on
            // one.
            sendToView (wire::Type::resource, {requestId, mime, bytes});
        }

        void dispatch (const std::string& json)
        {
            const auto message = juce::JSON::parse (juce::String::fromUTF8 (json.c_str(), static_cast<int> (json.size())));
            const auto id = message["eventId"].toString();
            const auto payload = message["payload"];

            // An eventId equal to the setup's own goes to onEvent. Any other is looked up in
            // otherEvents, and one with no entry or a null handler is dropped.
            if (id == setup.eventId)
            {
                if (setup.onEvent != nullptr)
                    setup.onEvent (payload);
            }
            else if (const auto it = setup.otherEvents.find (id); it != setup.otherEvents.end() && it->second != nullptr)
            {
                it->second (payload);
            }
        }

        void failed (const HelperFailure& failure) override
        {
            // Only the first failure is kept and reported; later ones change nothing.
            if (unavailable.has_value())
                return;

            unavailable = unavailableText (failure);
            reportOnce (unavailable->diagnostic);

            // The view's window, if it has one, is the helper's to take away; this one now says why.
            if (viewId > 0 && failure.kind == HelperFailure::Kind::ended)
                sendToView (wire::Type::close);

            // The surface repaints so that it draws the reason in place of the ground.
            surface.repaint();
        }

        Setup setup;
        Surface surface;
        std::shared_ptr<HelperLink> link;
        // This stays 0 while no view is registered with the link. Every message and removeView
        // depend on it being positive.
        long long viewId = 0;
        bool opened = false;
        bool shown = false;
        bool pageWanted = false;
        // These hold what the last open or place sent, and each sync compares against them to
        // decide whether a place is due.
        juce::int64 placedParent = 0;
        juce::Rectangle<int> placedArea;
        std::string placedScale;
        std::optional<UnavailableText> unavailable;
    };
} // namespace

std::unique_ptr<PageView> makeHelperPageView (PageView::Setup setup)
{
    return std::make_unique<HelperPageView> (std::move (setup), HelperLink::acquire());
}

std::unique_ptr<PageView> makeHelperPageView (PageView::Setup setup, std::shared_ptr<HelperLink> link)
{
    return std::make_unique<HelperPageView> (std::move (setup), std::move (link));
}

juce::StringArray unavailableLines (PageView& view)
{
    // A view not made here has no lines.
    if (auto* v = dynamic_cast<HelperPageView*> (&view))
        return v->lines();
    return {};
}
} // namespace tb

#endif
