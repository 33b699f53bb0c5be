package com.vantry.test;

import com.vantry.os.DeskGlue;
import com.vantry.standin.NativeLibraries;

/**
 * Prints findProxySettings for each URL argument ("<null>" passes null, and
 * "<lone surrogate>" a text of one unpaired surrogate, which no command line
 * carries), one line each: "null", or "=" and the entries joined by spaces.
 */
public final class ProxyLookup {
    private ProxyLookup() {}

    public static void main(String[] args) {
        NativeLibraries.load("DeskGlue");
        for (String url : args) {
            String[] proxies = DeskGlue.findProxySettings(switch (url) {
                case "<null>" -> null;
                case "<lone surrogate>" -> "\uD800";
                default -> url;
            });
            System.out.println(proxies == null ? "null" : "=" + String.join(" ", proxies));
        }
    }
}
