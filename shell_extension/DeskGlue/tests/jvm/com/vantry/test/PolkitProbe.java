package com.vantry.test;

/** polkit mocked on a private system bus, answering as the test chooses. */
final class PolkitProbe {
    private PolkitProbe() {}

    /** Starts polkit answering "granted", "denied" or "dismissed"; the bus's "NAME=address" environment entry. */
    static native String start(String answer);

    /** The actions that polkit was asked about, in order, joined by spaces. */
    static native String askedActions();
}
