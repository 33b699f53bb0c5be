package com.vantry.test; public final class DesktopServicesTest { public static void main(String[] a) {} }
