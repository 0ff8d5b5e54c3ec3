#pragma once

// Has Qt's X11 compose input context read its compose table before the first key is typed.
//
// The compose context (Qt's default input context under X11) reads the table for the user's locale,
// several thousand lines, at the first key pressed into a text field, so that key shows a few
// milliseconds late. No public call reads it ahead: the context acts only on a key event that comes
// from the X server. Once a text field has the focus, this sends the window one press of a modifier
// key (Shift) through the server. The context reads its table and lets the press through, since a
// compose sequence ignores modifiers; the press itself is taken out before any item sees it.
//
// Done once per run, and only where it is known to be harmless: under X11 with the compose context.
// With another input method (an input method framework can act on a lone Shift) or another
// platform it does nothing.
void warmUpInputContext();
