// Build-time settings the page reads from the environment.
/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_TAVLO_WEB_DOMAIN?: string;
}
