package com.vantry.test;

import com.vantry.os.DeskGlue;
import com.vantry.standin.NativeLibraries;

/**
 * Prints findProxySettings for each URL argument ("<null>" passes null), one
 * line each: "null", or "=" and the entries joined by spaces.
 */
public final class ProxyLookup {
    private ProxyLookup() {}

    public static void main(String[] args) {
        NativeLibraries.load("DeskGlue");
        for (String url : args) {
            String[] proxies = DeskGlue.findProxySettings(url.equals("<null>") ? null : url);
            System.out.println(proxies == null ? "null" : "=" + String.join(" ", proxies));
        }
    }
}
