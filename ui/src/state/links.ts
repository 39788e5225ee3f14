// Addresses on the maker's web site that the page opens; the domain is the one open_external accepts.
const WEB_DOMAIN: string = import.meta.env.VITE_TAVLO_WEB_DOMAIN ?? "velsaaudio.example";

export const SUPPORT_URL = `https://${WEB_DOMAIN}/help/`;
